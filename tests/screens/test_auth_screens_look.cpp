#include "support/test_env.h"
#include <engine/method_channel.h>
#include <support/screenshot.h>

#include <common/adaptive_alert_dialog.h>
#include <flavors.h>
#include <screens/auth/auth_backdrop.h>
#include <screens/auth/auth_parts.h>
#include <screens/auth/sign_in_page.h>
#include <screens/auth/sign_up_page.h>
#include <screens/auth/welcome_page.h>
#include <theme/font_loader.h>
#include <theme/lumeno_theme.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QPushButton>
#include <QTcpSocket>
#include <QUrlQuery>
#include <QtTest>
#include <memory>

// The three sign-in screens and the recovery dialog offscreen in both themes: pictures for a
// human eye ($KIV_SCREENSHOT_DIR), and the few colours that carry meaning.
class TestAuthScreensLook : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void rendersInTheme_data();
    void rendersInTheme();
};

namespace {

int whitePixels(const QImage &image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            count += c.red() > 235 && c.green() > 235 && c.blue() > 235 ? 1 : 0;
        }
    return count;
}

std::unique_ptr<QWidget> shown(QWidget *screen, const QSize &size)
{
    std::unique_ptr<QWidget> owner(screen);
    screen->resize(size);
    screen->show();
    if (!QTest::qWaitForWindowExposed(screen))
        qWarning("not exposed");
    return owner;
}

} // namespace

void TestAuthScreensLook::rendersInTheme_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

void TestAuthScreensLook::rendersInTheme()
{
    QFETCH(bool, dark);
    TestEnv env;
    FontLoader::ensureLoaded();
    FlavorConfig::setForTest(AppFlavor::kiv, {});
    const ThemeData theme = dark ? LumenoTheme::dark() : LumenoTheme::light(QColor(0xFF1A1A2E), QColor(0xFF3EABDF));
    LumenoTheme::apply(theme);
    const QString tag = QString::fromLatin1(QTest::currentDataTag());

    // Welcome: the card's title and the sign-in label are white over the dark backdrop.
    auto welcome = shown(new WelcomePage(), QSize(900, 760));
    QVERIFY(saveScreenshot(welcome.get(), QStringLiteral("auth-welcome-") + tag));
    welcome->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(welcome.get()));
    welcome->findChild<QPushButton *>(QStringLiteral("facebookButton"))->setFocus(Qt::TabFocusReason);
    QVERIFY(saveScreenshot(welcome.get(), QStringLiteral("auth-welcome-focus-") + tag));
    welcome->findChild<QPushButton *>(QStringLiteral("facebookButton"))->clearFocus();
    const QImage welcomePicture = welcome->grab().toImage();
    QLabel *title = nullptr;
    for (QLabel *label : welcome->findChildren<QLabel *>())
        if (label->text() == QLatin1String("Business"))
            title = label;
    QVERIFY(title);
    QVERIFY(whitePixels(welcomePicture.copy(QRect(title->mapTo(welcome.get(), QPoint()), title->size()))) > 40);
    // Painting again at the same size blurs nothing again.
    const int renders = AuthBackdrop::renderCount();
    for (int i = 0; i < 3; ++i)
        welcome->repaint();
    QCOMPARE(AuthBackdrop::renderCount(), renders);
    // Busy with a browser sign-in: the card at 40 % over the spinner.
    QUrl bridge;
    env.fakeChannel(QStringLiteral("lumeno_kiv/url_opener"),
                    [&bridge](const MethodCall &call, std::unique_ptr<MethodResult> result) {
                        bridge = QUrl(call.arguments.toMap().value(QStringLiteral("url")).toString());
                        result->success(true);
                    });
    QTest::mouseClick(welcome->findChild<QPushButton *>(QStringLiteral("googleButton")), Qt::LeftButton);
    QTRY_VERIFY(!welcome->findChild<QPushButton *>(QStringLiteral("signInButton"))->isEnabled());
    QVERIFY(saveScreenshot(welcome.get(), QStringLiteral("auth-welcome-busy-") + tag));
    // The mark shows on a light ground whatever the primary colour (in the light theme it is as
    // dark as the backdrop).
    const QImage busyPicture = welcome->grab().toImage();
    const QPoint centre = welcome->rect().center();
    QVERIFY(busyPicture.pixelColor(centre + QPoint(28, 0)).lightness() > 150);
    // A short window scrolls the card instead of cutting it.
    welcome->resize(900, 420);
    QVERIFY(saveScreenshot(welcome.get(), QStringLiteral("auth-welcome-short-") + tag));
    // The browser gives up, so the sign-in ends now instead of waiting out its time-out.
    QTRY_VERIFY(!bridge.isEmpty());
    const QUrlQuery asked(bridge);
    QNetworkAccessManager browser;
    browser.setProxy(QNetworkProxy::NoProxy);
    const std::unique_ptr<QNetworkReply> cancelled(browser.get(QNetworkRequest(
        QUrl(QStringLiteral("http://127.0.0.1:%1/done?state=%2&error=access_denied")
                 .arg(asked.queryItemValue(QStringLiteral("port")), asked.queryItemValue(QStringLiteral("state")))))));
    QTRY_VERIFY(cancelled->isFinished());
    QCOMPARE(cancelled->error(), QNetworkReply::NoError);
    // The sign-in is over once its call-back server has closed.
    const auto listening = [port = asked.queryItemValue(QStringLiteral("port")).toUShort()] {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        return socket.waitForConnected(1000);
    };
    QTRY_VERIFY(!listening());
    welcome.reset();

    auto signIn = shown(new SignInPage(), QSize(900, 860));
    QTest::keyClicks(signIn->findChild<QLineEdit *>(QStringLiteral("usernameField")), QStringLiteral("ann@example.com"));
    QTest::keyClicks(signIn->findChild<QLineEdit *>(QStringLiteral("passwordField")), QStringLiteral("secret"));
    QVERIFY(saveScreenshot(signIn.get(), QStringLiteral("auth-sign-in-") + tag));
    QCOMPARE(signIn->findChild<QLineEdit *>(QStringLiteral("passwordField"))->displayText(), QString(6, QChar(0x2022)));
    auto *login = signIn->findChild<QPushButton *>(QStringLiteral("loginButton"));
    const QImage signInPicture = signIn->grab().toImage();
    const QColor loginFill = signInPicture.pixelColor(login->mapTo(signIn.get(), QPoint(8, login->height() / 2)));
    QVERIFY2(qAbs(loginFill.red() - theme.colors.primary.red()) < 16 && qAbs(loginFill.blue() - theme.colors.primary.blue()) < 16,
             qPrintable(loginFill.name()));

    // Tab's focus shows: a ring on the white provider button as on the dark ones.
    signIn->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(signIn.get()));
    for (const char *name : {"googleButton", "appleButton"}) {
        auto *button = signIn->findChild<QPushButton *>(QString::fromLatin1(name));
        const QImage before = button->grab().toImage();
        button->setFocus(Qt::TabFocusReason);
        QVERIFY2(button->grab().toImage() != before, name);
        QVERIFY(saveScreenshot(signIn.get(), QStringLiteral("auth-sign-in-focus-%1-").arg(QString::fromLatin1(name)) + tag));
    }
    signIn->findChild<QLineEdit *>(QStringLiteral("usernameField"))->setFocus();

    // Busy: the white progress mark in place of the label.
    qobject_cast<BusyButton *>(login)->setBusy(true);
    QVERIFY(saveScreenshot(login, QStringLiteral("auth-sign-in-busy-") + tag));
    qobject_cast<BusyButton *>(login)->setBusy(false);

    // The recovery dialog over the sign-in screen.
    QTest::mouseClick(signIn->findChild<QPushButton *>(QStringLiteral("forgotPasswordButton")), Qt::LeftButton);
    AdaptiveAlertDialog *dialog = nullptr;
    QTRY_VERIFY((dialog = signIn->findChild<AdaptiveAlertDialog *>()) && dialog->isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    QVERIFY(saveScreenshot(dialog, QStringLiteral("auth-recovery-dialog-") + tag));
    dialog->reject();
    signIn.reset();

    auto signUp = shown(new SignUpPage(), QSize(900, 820));
    QVERIFY(saveScreenshot(signUp.get(), QStringLiteral("auth-sign-up-") + tag));
    signUp.reset();
    FlavorConfig::resetForTest();
}

QTEST_MAIN(TestAuthScreensLook)
#include "test_auth_screens_look.moc"
