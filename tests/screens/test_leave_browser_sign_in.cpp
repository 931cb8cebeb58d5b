#include "auth_screen_fixture.h"

#include <common/progress_mark.h>
#include <screens/auth/auth_parts.h>
#include <screens/auth/sign_in_page.h>
#include <screens/auth/welcome_page.h>

#include <QGraphicsOpacityEffect>
#include <support/screenshot.h>
#include <QTcpSocket>

// A Google or Facebook sign-in waiting for the browser (its tab closed, its call-back never
// coming) can be left from its screen: Escape, or the same provider's button again, ends it as
// cancelled and closes its loopback server.
class TestLeaveBrowserSignIn : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { m_world.start(); }
    void cleanup() { m_world.stop(); }

    void leavingEndsTheWaitAsCancelled_data();
    void leavingEndsTheWaitAsCancelled();
    void escapeLeavesEveryWaitingSignIn();
    void escapeWithNothingWaitingChangesNothing();
    void signInPageKeepsOnlyTheWaitingButtonEnabled();

private:
    void openSignInPage()
    {
        QTest::mouseClick(m_world.inTop<QPushButton>("signInButton"), Qt::LeftButton);
        QVERIFY(qobject_cast<SignInPage *>(m_world.top()));
    }
    // Escape as the keyboard sends it: to the widget that has the focus on the screen.
    void pressEscape()
    {
        QWidget *focus = m_world.top()->window()->focusWidget();
        QVERIFY(focus && (focus == m_world.top() || m_world.top()->isAncestorOf(focus)));
        QTest::keyClick(focus, Qt::Key_Escape);
    }
    quint16 portOf(qsizetype opened) const
    {
        return QUrlQuery(QUrl(m_world.openedUrls.at(opened))).queryItemValue(QStringLiteral("port")).toUShort();
    }
    static bool portIsClosed(quint16 port)
    {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        return !socket.waitForConnected(2000);
    }
    // The screen shows no sign-in running.
    bool idle() const
    {
        if (auto *login = m_world.inTop<BusyButton>("loginButton"))
            return !login->isBusy() && m_world.inTop<QPushButton>("appleButton")->isEnabled();
        for (auto *spinner : m_world.top()->findChildren<ProgressMark *>())
            if (spinner->isVisible())
                return false;
        auto *effect = m_world.top()->findChild<QGraphicsOpacityEffect *>();
        return m_world.inTop<QPushButton>("signInButton")->isEnabled() && (!effect || !effect->isEnabled());
    }

    AuthScreenFixture m_world;
};

void TestLeaveBrowserSignIn::leavingEndsTheWaitAsCancelled_data()
{
    QTest::addColumn<bool>("onSignInPage");
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("byEscape"); // else by the same button again
    for (const bool onSignInPage : {false, true})
        for (const char *button : {"googleButton", "facebookButton"})
            for (const bool byEscape : {true, false})
                QTest::addRow("%s, %s, %s", onSignInPage ? "sign-in page" : "welcome page", button,
                              byEscape ? "Escape" : "button again")
                    << onSignInPage << QString::fromLatin1(button) << byEscape;
}

void TestLeaveBrowserSignIn::leavingEndsTheWaitAsCancelled()
{
    QFETCH(bool, onSignInPage);
    QFETCH(QString, button);
    QFETCH(bool, byEscape);
    if (onSignInPage)
        openSignInPage();
    QWidget *screen = m_world.top();

    QTest::mouseClick(m_world.inTop<QPushButton>(button), Qt::LeftButton);
    QTRY_COMPARE(m_world.openedUrls.size(), 1);
    QVERIFY(!idle());
    const quint16 port = portOf(0);
    QVERIFY(!portIsClosed(port));

    if (byEscape)
        pressEscape();
    else
        QTest::mouseClick(m_world.inTop<QPushButton>(button), Qt::LeftButton);

    // The "Cancelled" path: the screen as it was, no message, nothing sent to the backend.
    QTRY_VERIFY(idle());
    QCOMPARE(m_world.top(), screen);
    QVERIFY(m_world.snack().isEmpty());
    QVERIFY(portIsClosed(port));
    QCOMPARE(m_world.openedUrls.size(), 1);
    QVERIFY(m_world.backend->requests().isEmpty());

    // The button starts a new sign-in again, which runs as ever.
    m_world.backend->on("POST", QStringLiteral("/api/user/register/json"), FakeBackend::Reply::json(kSignedInReply));
    QTest::mouseClick(m_world.inTop<QPushButton>(button), Qt::LeftButton);
    QTRY_COMPARE(m_world.openedUrls.size(), 2);
    m_world.browserAnswers(QStringLiteral("data"),
                           QStringLiteral(R"({"idToken":"eyJ.google.token","accessToken":"fb-token"})"));
    QTRY_COMPARE(m_world.top(), m_world.home.data());
}

// On the welcome screen two sign-ins may wait at once; Escape leaves both.
void TestLeaveBrowserSignIn::escapeLeavesEveryWaitingSignIn()
{
    QTest::mouseClick(m_world.inTop<QPushButton>("googleButton"), Qt::LeftButton);
    QTest::mouseClick(m_world.inTop<QPushButton>("facebookButton"), Qt::LeftButton);
    QTRY_COMPARE(m_world.openedUrls.size(), 2);
    pressEscape();
    QTRY_VERIFY(idle());
    QVERIFY(portIsClosed(portOf(0)));
    QVERIFY(portIsClosed(portOf(1)));
    QVERIFY(m_world.snack().isEmpty());
    QVERIFY(qobject_cast<WelcomePage *>(m_world.top()));
}

void TestLeaveBrowserSignIn::escapeWithNothingWaitingChangesNothing()
{
    pressEscape();
    QVERIFY(qobject_cast<WelcomePage *>(m_world.top()));
    openSignInPage();
    pressEscape();
    QVERIFY(qobject_cast<SignInPage *>(m_world.top()));
    QCOMPARE(m_world.navigator()->depth(), 2);
    QVERIFY(idle());
}

// While a browser sign-in waits only its own button stays enabled on the sign-in page; once
// the browser has answered, the screen is busy as ever until the backend answers.
void TestLeaveBrowserSignIn::signInPageKeepsOnlyTheWaitingButtonEnabled()
{
    openSignInPage();
    QTest::mouseClick(m_world.inTop<QPushButton>("googleButton"), Qt::LeftButton);
    QTRY_COMPARE(m_world.openedUrls.size(), 1);
    QVERIFY(m_world.inTop<QPushButton>("googleButton")->isEnabled());
    for (const char *name : {"facebookButton", "appleButton", "loginButton", "forgotPasswordButton"})
        QVERIFY2(!m_world.inTop<QPushButton>(QString::fromLatin1(name))->isEnabled(), name);
    QVERIFY(saveScreenshot(m_world.top(), QStringLiteral("auth-sign-in-browser-waits")));

    m_world.backend->on("POST", QStringLiteral("/api/user/register/json"),
                        FakeBackend::Reply::json(kSignedInReply).delayedBy(1500));
    m_world.browserAnswers(QStringLiteral("data"), QStringLiteral(R"({"idToken":"eyJ.google.token"})"));
    QTRY_VERIFY(!m_world.inTop<QPushButton>("googleButton")->isEnabled());
    QTRY_COMPARE(m_world.top(), m_world.home.data());
}

QTEST_MAIN(TestLeaveBrowserSignIn)
#include "test_leave_browser_sign_in.moc"
