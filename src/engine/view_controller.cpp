#include "engine/view_controller.h"

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QStackedLayout>
#include <QThread>
#include <QTimer>
#include <utility>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {
constexpr int kReleaseStartupMemoryMs = 500;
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
    m_loader->start();
}

ViewController::~ViewController()
{
    // A view going away before it was shown prepares nothing, and does not keep the loading
    // thread waiting.
    m_closing = true;
    m_shown.release();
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
    const auto prepare = reinterpret_cast<Prepare>(m_library.isLoaded() ? m_library.resolve(prepareSymbol) : nullptr);
    // Queued: the entry point runs on the UI thread, after whoever created this view has
    // registered its plug-ins. Meanwhile, on this thread, the library may prepare what its
    // first screen needs that does not need the UI thread (typefaces, pictures).
    QMetaObject::invokeMethod(this, &ViewController::runEntryPoint, Qt::QueuedConnection);
    if (prepare) {
        m_shown.acquire();
        if (!m_closing)
            prepare();
    }
}

void ViewController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!std::exchange(m_shownOnce, true))
        m_shown.release();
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
