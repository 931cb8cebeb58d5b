#include "engine/view_controller.h"

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QStackedLayout>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <utility>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {
constexpr int kReleaseStartupMemoryMs = 500;
// How long a shown view waits for its first paint before App starts anyway (a window that
// starts minimised is never painted).
constexpr int kFirstPaintWaitMs = 500;
}

ViewController::ViewController(QWidget *parent, const QString &libraryPath)
    : QWidget(parent), m_engine(new Engine(this)),
      m_registry(std::make_unique<MessengerPluginRegistry>(m_engine->messenger(), m_engine)),
      m_layout(new QStackedLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    connect(m_engine, &Engine::rootViewChanged, this, &ViewController::showRoot);
    m_library.setFileName(libraryPath.isEmpty() ? defaultLibraryPath() : libraryPath);
    m_loader = QThread::create([this] { loadLibrary(); });
    QTimer::singleShot(0, this, &ViewController::startLoading);
}

ViewController::~ViewController()
{
    // A view going away before its window was on the screen prepares nothing, and does not keep
    // the loading thread waiting.
    m_closing = true;
    m_onScreen.release();
    m_loader->wait();
    delete m_loader;
}

QString ViewController::defaultLibraryPath()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("App"));
}

PluginRegistrar *ViewController::registrarForPlugin(const QString &key)
{
    return m_registry->registrarForPlugin(key);
}

void ViewController::loadLibrary()
{
    m_library.load();
    using Prepare = void (*)();
    const auto symbol = [this](const char *name) {
        return reinterpret_cast<Prepare>(m_library.isLoaded() ? m_library.resolve(name) : nullptr);
    };
    const Prepare prepareEarly = symbol(prepareEarlySymbol);
    const Prepare prepare = symbol(prepareSymbol);
    // Queued: the entry point runs on the UI thread, after whoever created this view has
    // registered its plug-ins. Meanwhile, on this thread, the library prepares what its first
    // screen needs that does not need the UI thread: early what does not compete with the
    // window's show, the rest once the window is on the screen.
    QMetaObject::invokeMethod(this, &ViewController::libraryLoaded, Qt::QueuedConnection);
    if (prepareEarly)
        prepareEarly();
    if (prepare) {
        m_onScreen.acquire();
        if (!m_closing)
            prepare();
    }
}

// A shown window first puts its own frame on the screen, then App builds its first screen:
// App's start-up would otherwise hold back the window's first frame.
void ViewController::libraryLoaded()
{
    m_libraryLoaded = true;
    if (!isVisible() || m_painted)
        queueEntryPoint();
    else
        QTimer::singleShot(kFirstPaintWaitMs, this, &ViewController::queueEntryPoint);
}

void ViewController::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    if (std::exchange(m_painted, true))
        return;
    startPreparation(); // in case the window's exposure went unseen
    if (m_libraryLoaded)
        queueEntryPoint();
}

// Loading holds the dynamic loader's lock, which the UI thread takes early in a window's show
// (for the toolkit's per-thread state); from the view's own show on, the two no longer meet.
void ViewController::startLoading()
{
    if (!std::exchange(m_loadingStarted, true))
        m_loader->start();
}

// The window is on the screen when it is first exposed, a little before its first frame.
void ViewController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    startLoading();
    if (QWindow *handle = window()->windowHandle(); handle && !m_preparationStarted)
        handle->installEventFilter(this);
}

bool ViewController::eventFilter(QObject *watched, QEvent *event)
{
    auto *handle = qobject_cast<QWindow *>(watched);
    if (event->type() == QEvent::Expose && handle && handle->isExposed()) {
        watched->removeEventFilter(this);
        startPreparation();
    }
    return QWidget::eventFilter(watched, event);
}

void ViewController::startPreparation()
{
    if (!std::exchange(m_preparationStarted, true))
        m_onScreen.release();
}

void ViewController::queueEntryPoint()
{
    if (!std::exchange(m_entryQueued, true))
        QMetaObject::invokeMethod(this, &ViewController::runEntryPoint, Qt::QueuedConnection);
}

void ViewController::runEntryPoint()
{
    if (!m_library.isLoaded()) {
        showLoadError(m_library.errorString());
        return;
    }
    using Entry = void (*)();
    auto entry = reinterpret_cast<Entry>(m_library.resolve(entryPointSymbol));
    if (!entry) {
        showLoadError(m_library.errorString());
        return;
    }
    entry();
}

void ViewController::showRoot(QWidget *view)
{
    if (!view)
        return;
    m_layout->addWidget(view);
    m_layout->setCurrentWidget(view);
#ifdef __GLIBC__
    // Start-up frees a good deal (decoded files, scratch pictures) that the allocator would keep;
    // once the first screen is up, it goes back to the system.
    static bool trimmed = false;
    if (!std::exchange(trimmed, true))
        QTimer::singleShot(kReleaseStartupMemoryMs, this, [] { malloc_trim(0); });
#endif
}

void ViewController::showLoadError(const QString &message)
{
    qCritical("Could not load the application library: %s", qUtf8Printable(message));
    auto *label = new QLabel(tr("Could not load the application library:\n%1").arg(message), this);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    showRoot(label);
}
