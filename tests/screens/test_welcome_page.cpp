/*
 * Drives the welcome screen as a user would, inside a fixture that is started before a test
 * function and stopped after it. Buttons are found by object name in the navigator's top page and
 * clicked; a provider sign-in then opens a URL, which the test waits for before it feeds in the
 * browser's answer. Outcomes are read from the navigator's depth and top page, the card's opacity,
 * the snack text, the stored session and the requests the fake backend received.
 */
#include "auth_screen_fixture.h"

#include <localization/app_locale.h>
#include <localization/localization.h>
#include <native/plugins/apple_sign_in_plugin.h>
#include <screens/auth/auth_flow.h>
#include <screens/auth/sign_in_page.h>
#include <screens/auth/sign_up_page.h>
#include <screens/auth/welcome_page.h>
#include <services/session_manager.h>
#include "support/await_task.h"

#include <QGraphicsOpacityEffect>
#include <common/progress_mark.h>

// The welcome screen driven through its widgets: the edition's card, the provider sign-ins
// through the browser bridge, and the busy state.
class TestWelcomePage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { QVERIFY(m_world.start()); }
    void cleanup() { m_world.stop(); }

    void brandByEdition_data();
    void brandByEdition();
    void cardOfThisEdition();
    void googleSignInLandsOnTheHomeViewAlone();
    void busyWhileSigningIn();
    void cancelledRestoresTheCard();
    void appleShowsTheUnavailableTextInTheActiveLanguage();
    void signInAndSignUpOpenAboveTheWelcomeScreen();
    void tabFollowsTheCard();

private:
    // Looks the effect up afresh in whichever page is on top, so the result is null when that page
    // has none and must not be kept across a page change.
    QGraphicsOpacityEffect *cardOpacity() const
    {
        return m_world.top()->findChild<QGraphicsOpacityEffect *>();
    }
    bool spinnerShown() const
    {
        for (auto *spinner : m_world.top()->findChildren<ProgressMark *>())
            if (spinner->isVisible())
                return true;
        return false;
    }
    // A missing or disabled effect counts as fully opaque, so the tests accept a card restored by
    // switching the effect off as well as one set back to 1.
    qreal shownOpacity() const
    {
        QGraphicsOpacityEffect *effect = cardOpacity();
        return effect && effect->isEnabled() ? effect->opacity() : 1.0;
    }

    AuthScreenFixture m_world;
};

void TestWelcomePage::brandByEdition_data()
{
    QTest::addColumn<int>("flavor"); // -1: no configuration
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("tagline");
    QTest::addColumn<bool>("photo");
    QTest::addColumn<int>("logoHeight");
    QTest::addColumn<QString>("signUpTitle");
    QTest::newRow("kiv") << int(AppFlavor::kiv) << "Business" << "welcomeTaglineBusiness" << true << 72 << "Business";
    QTest::newRow("pos") << int(AppFlavor::pos) << "Business" << "welcomeTaglineBusiness" << true << 72 << "Business";
    // Pay is the edition whose two brands differ: its welcome screen has its own title and the
    // consumer tagline, while sign-up shows the Business title and tagline.
    QTest::newRow("pay") << int(AppFlavor::pay) << "Pay" << "welcomeTaglineConsumer" << true << 72 << "Business";
    QTest::newRow("consumer") << int(AppFlavor::consumer) << "Consumer" << "welcomeTaglineConsumer" << false << 56
                              << "Consumer";
    QTest::newRow("none") << -1 << "Business" << "welcomeTaglineBusiness" << true << 72 << "Business";
}

void TestWelcomePage::brandByEdition()
{
    QFETCH(int, flavor);
    QFETCH(QString, title);
    QFETCH(QString, tagline);
    QFETCH(bool, photo);
    QFETCH(int, logoHeight);
    QFETCH(QString, signUpTitle);
    // The table's -1 stands for no edition at all, so it must not reach the cast to AppFlavor.
    if (flavor < 0)
        FlavorConfig::resetForTest();
    else
        FlavorConfig::setForTest(AppFlavor(flavor), {});
    QCOMPARE(AuthFlow::welcomeBrand(), (AuthFlow::WelcomeBrand{title, tagline, photo, logoHeight}));
    QCOMPARE(AuthFlow::signUpBrand().title, signUpTitle);
    QCOMPARE(AuthFlow::signUpBrand().taglineKey, flavor == int(AppFlavor::consumer) ? QStringLiteral("welcomeTaglineConsumer")
                                                                                   : QStringLiteral("welcomeTaglineBusiness"));
}

void TestWelcomePage::cardOfThisEdition()
{
    auto *welcome = qobject_cast<WelcomePage *>(m_world.top());
    QVERIFY(welcome);
    QStringList texts;
    for (QLabel *label : welcome->findChildren<QLabel *>()) {
        texts << label->text();
        // Plain text has to be set explicitly, because a QLabel left on automatic detection would
        // interpret markup in a translated or configured string.
        QCOMPARE(label->textFormat(), Qt::PlainText);
    }
    QVERIFY(texts.contains(QStringLiteral("Business")));
    QVERIFY(texts.contains(QStringLiteral("Empowering local commerce.")));
    for (const char *name : {"googleButton", "facebookButton", "appleButton"})
        QVERIFY2(m_world.inTop<QPushButton>(QString::fromLatin1(name))->isVisible(), name);
    QCOMPARE(m_world.inTop<QPushButton>("signInButton")->text(), QStringLiteral("Sign In"));
    QCOMPARE(m_world.inTop<QPushButton>("signUpLink")->text(), QStringLiteral("Sign Up"));
}

void TestWelcomePage::googleSignInLandsOnTheHomeViewAlone()
{
    // The reply is registered before the click, so it is in place when the sign-in posts the
    // token.
    m_world.backend->on("POST", QStringLiteral("/api/user/register/json"), FakeBackend::Reply::json(kSignedInReply));
    QTest::mouseClick(m_world.inTop<QPushButton>("googleButton"), Qt::LeftButton);
    QTRY_COMPARE(m_world.openedUrls.size(), 1);
    m_world.browserAnswers(QStringLiteral("data"), QStringLiteral(R"({"idToken":"eyJ.google.token"})"));

    // Depth 1 together with the home view on top shows that the welcome page was replaced, not
    // covered; a page left below would make the depth 2.
    QTRY_COMPARE(m_world.top(), m_world.home.data());
    QCOMPARE(m_world.navigator()->depth(), 1);
    QCOMPARE(m_world.backend->requestsTo("/api/user/register/json").value(0).field("idToken"),
             QStringLiteral("eyJ.google.token"));
    QCOMPARE(awaitTask(SessionManager::getSession()).userId, std::optional<qint64>(42));
    QVERIFY(m_world.snack().isEmpty());
}

void TestWelcomePage::busyWhileSigningIn()
{
    QTest::mouseClick(m_world.inTop<QPushButton>("googleButton"), Qt::LeftButton);
    // The URL is opened from the event loop, so the test waits for it; the busy state is checked
    // while the browser's answer is still outstanding.
    QTRY_COMPARE(m_world.openedUrls.size(), 1);
    QCOMPARE(shownOpacity(), 0.4);
    QVERIFY(spinnerShown());
    QVERIFY(!m_world.inTop<QPushButton>("signInButton")->isEnabled());

    // The sign-up link ignores the press; a provider button starts another sign-in.
    QTest::mouseClick(m_world.inTop<QPushButton>("signUpLink"), Qt::LeftButton);
    QCOMPARE(m_world.navigator()->depth(), 1);
    QVERIFY(m_world.inTop<QPushButton>("facebookButton")->isEnabled());
    QTest::mouseClick(m_world.inTop<QPushButton>("facebookButton"), Qt::LeftButton);
    QTRY_COMPARE(m_world.openedUrls.size(), 2);
    QVERIFY(m_world.openedUrls.at(1).contains(QStringLiteral("provider=facebook")));

    // The first to end (here as cancelled) clears the busy state.
    m_world.browserAnswers(QStringLiteral("error"), QStringLiteral("access_denied"), 0);
    QTRY_COMPARE(shownOpacity(), 1.0);
    // Index 1 answers the second opened URL, the Facebook one, so that no sign-in is left waiting
    // when the fixture stops.
    m_world.browserAnswers(QStringLiteral("error"), QStringLiteral("access_denied"), 1);
}

void TestWelcomePage::cancelledRestoresTheCard()
{
    QTest::mouseClick(m_world.inTop<QPushButton>("googleButton"), Qt::LeftButton);
    QTRY_COMPARE(m_world.openedUrls.size(), 1);
    m_world.browserAnswers(QStringLiteral("error"), QStringLiteral("access_denied"));

    QTRY_COMPARE(shownOpacity(), 1.0);
    QVERIFY(!spinnerShown());
    QVERIFY(m_world.inTop<QPushButton>("signInButton")->isEnabled());
    QVERIFY(m_world.snack().isEmpty());
    QVERIFY(qobject_cast<WelcomePage *>(m_world.top()));
    // A cancelled sign-in ends at the browser's answer: without a token there is nothing to send
    // to the backend.
    QVERIFY(m_world.backend->requests().isEmpty());
}

void TestWelcomePage::appleShowsTheUnavailableTextInTheActiveLanguage()
{
#ifdef Q_OS_MACOS
    QSKIP("macOS has the system's Sign in with Apple");
#endif
    // The plugin attaches to the fixture's messenger and has to exist before the click that calls
    // it; it lives until the test returns.
    AppleSignInPlugin plugin(m_world.env->messenger());
    AppLocale::instance().setCurrent({QStringLiteral("fr"), QString()});
    QTest::mouseClick(m_world.inTop<QPushButton>("appleButton"), Qt::LeftButton);

    const QString french = S(QLocale(QStringLiteral("fr"))).get(QStringLiteral("appleSignInUnavailable"));
    // Comparing the snack with the looked-up text alone would also pass if both fell back to
    // another language, so the lookup itself is first shown to be French.
    QVERIFY(french.startsWith(QStringLiteral("La connexion avec Apple")));
    QTRY_COMPARE(m_world.snack(), french);
    QCOMPARE(shownOpacity(), 1.0);
}

void TestWelcomePage::signInAndSignUpOpenAboveTheWelcomeScreen()
{
    // The pointer is kept so that closing is shown to bring back this very page and not a newly
    // made one. Opening is checked at once, closing is waited for.
    QWidget *welcome = m_world.top();
    QTest::mouseClick(m_world.inTop<QPushButton>("signInButton"), Qt::LeftButton);
    QVERIFY(qobject_cast<SignInPage *>(m_world.top()));
    QTest::mouseClick(m_world.inTop<QToolButton>("closeButton"), Qt::LeftButton);
    QTRY_COMPARE(m_world.top(), welcome);

    QTest::mouseClick(m_world.inTop<QPushButton>("signUpLink"), Qt::LeftButton);
    QVERIFY(qobject_cast<SignUpPage *>(m_world.top()));
    QCOMPARE(m_world.navigator()->depth(), 2);
    QTest::mouseClick(m_world.inTop<QToolButton>("closeButton"), Qt::LeftButton);
    QTRY_COMPARE(m_world.top(), welcome);
}

void TestWelcomePage::tabFollowsTheCard()
{
    // Five controls and six entries: the first is repeated at the end to show that Tab wraps
    // round. The walk's length is taken from this list, so a control added to the card has to be
    // added here.
    const QStringList card{"signInButton", "googleButton", "facebookButton", "appleButton", "signUpLink",
                           "signInButton"};
    QCOMPARE(AuthScreenFixture::tabOrder(m_world.inTop<QPushButton>("signInButton"), int(card.size())), card);
}

QTEST_MAIN(TestWelcomePage)
#include "test_welcome_page.moc"
