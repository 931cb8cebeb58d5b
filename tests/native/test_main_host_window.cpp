#include <native/app_delegate.h>
#include <native/main_host_window.h>
#include <native/register_generated_plugins.h>

#include <engine/view_controller.h>

#include <QtTest>

class TestMainHostWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void wakingRegistersPluginsInOrderThenRunsApp();
    void closingTheLastWindowQuits();

private:
    QTemporaryDir m_home;
};

void TestMainHostWindow::initTestCase()
{
    qputenv("HOME", m_home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (m_home.path() + "/.config").toUtf8());
}

void TestMainHostWindow::wakingRegistersPluginsInOrderThenRunsApp()
{
    const QStringList expected{
        QStringLiteral("DeepLinksPlugin"),    QStringLiteral("FacebookLoginPlugin"), QStringLiteral("FilePickerPlugin"),
        QStringLiteral("OpenSavePanelPlugin"), QStringLiteral("CloudIdentityPlugin"), QStringLiteral("CloudCorePlugin"),
        QStringLiteral("PushMessagingPlugin"), QStringLiteral("InAppWebViewPlugin"),  QStringLiteral("KeychainPlugin"),
        QStringLiteral("LocationPlugin"),      QStringLiteral("GoogleSignInPlugin"),  QStringLiteral("PackageInfoPlugin"),
        QStringLiteral("ShareSheetPlugin"),    QStringLiteral("PreferencesPlugin"),   QStringLiteral("AppleSignInPlugin"),
        QStringLiteral("SqlitePlugin"),        QStringLiteral("UrlOpenerPlugin"),     QStringLiteral("VideoPlayerPlugin"),
    };
    QCOMPARE(generatedPluginKeys(), expected);

    MainHostWindow window;
    window.resize(800, 600);
    window.awakeFromNib();
    // Every plug-in is registered, once and in order, before the window has finished waking,
    // and before App's entry point has run.
    QCOMPARE(window.viewController()->registrationOrder(), expected);
    QVERIFY(!window.viewController()->engine()->rootView());
    QCOMPARE(window.centralWidget(), window.viewController());
    QCOMPARE(window.size(), QSize(800, 600));

    // The engine loads App from beside the program and App installs its root view.
    QTRY_VERIFY_WITH_TIMEOUT(window.viewController()->engine()->rootView() != nullptr, 20000);
}

void TestMainHostWindow::closingTheLastWindowQuits()
{
    AppDelegate delegate;
    QVERIFY(delegate.applicationShouldTerminateAfterLastWindowClosed());
    QVERIFY(delegate.applicationSupportsSecureRestorableState());
    QGuiApplication::setQuitOnLastWindowClosed(delegate.applicationShouldTerminateAfterLastWindowClosed());

    auto *window = new MainHostWindow();
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // Closing the window ends the application loop with status 0; a loop still running after
    // the guard's time ends with 1.
    QTimer::singleShot(0, window, &QWidget::close);
    QTimer::singleShot(10000, qApp, [] { QCoreApplication::exit(1); });
    QCOMPARE(QApplication::exec(), 0);
}

QTEST_MAIN(TestMainHostWindow)
#include "test_main_host_window.moc"
