#include "engine/view_controller.h"

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QStackedLayout>
#include <QThread>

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
    // Queued: the entry point runs on the UI thread, after whoever created this view has
    // registered its plug-ins. The UI thread does not touch the library before this point.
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
