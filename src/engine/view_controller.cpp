#include "engine/view_controller.h"

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QStackedLayout>
#include <QTimer>

ViewController::ViewController(QWidget *parent, const QString &libraryPath)
    : QWidget(parent), m_engine(new Engine(this)),
      m_registry(std::make_unique<MessengerPluginRegistry>(m_engine->messenger(), m_engine)),
      m_layout(new QStackedLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    connect(m_engine, &Engine::rootViewChanged, this, &ViewController::showRoot);
    m_library.setFileName(libraryPath.isEmpty() ? defaultLibraryPath() : libraryPath);
    QTimer::singleShot(0, this, &ViewController::runEntryPoint);
}

ViewController::~ViewController() = default;

QString ViewController::defaultLibraryPath()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("App"));
}

PluginRegistrar *ViewController::registrarForPlugin(const QString &key)
{
    return m_registry->registrarForPlugin(key);
}

void ViewController::runEntryPoint()
{
    if (!m_library.load()) {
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
