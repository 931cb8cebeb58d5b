/*
 * Fills in the sign-up form with simulated keys, submits it and checks the form fields that
 * reached the fake backend, the message shown and the navigation stack. init() opens the form from
 * the welcome screen and remembers that screen, since a successful sign-up must leave it beneath
 * the home view. Tests that need a reply register it before submitting, with a delay where the
 * running state matters. The stored session is read back to tell a real sign-up from one that only
 * looks like it.
 */
#include "auth_screen_fixture.h"
#include "support/await_task.h"

#include <screens/auth/sign_up_page.h>
#include <screens/auth/welcome_page.h>
#include <services/session_manager.h>

// The sign-up screen driven through its widgets against the fake backend.
class TestSignUpPage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup() { m_world.stop(); }

    void cardOfThisEdition();
    void signUpLeavesTheWelcomeScreenBeneathTheHomeView();
    void missingFieldSendsNothing_data();
    void missingFieldSendsNothing();
    void refusalShowsTheMessageAndKeepsTheFields();
    void okWithoutSessionIsAFailure();
    void closedScreenDropsTheOutcomeButKeepsTheSignIn();
    void tabFollowsTheColumn();

private:
    // Types into the fields in the order of the arguments and adds to what they hold; an empty
    // argument leaves its field as it is.
    void fill(const QString &email, const QString &username, const QString &password)
    {
        QTest::keyClicks(m_world.inTop<QLineEdit>("emailField"), email);
        QTest::keyClicks(m_world.inTop<QLineEdit>("usernameField"), username);
        QTest::keyClicks(m_world.inTop<QLineEdit>("passwordField"), password);
    }

    AuthScreenFixture m_world;
    // Compared with the bottom of the stack after a sign-up, to show that it is still the same
    // widget and not a new one.
    QPointer<QWidget> m_welcome;
};

void TestSignUpPage::init()
{
    QVERIFY(m_world.start());
    m_welcome = m_world.top();
    QTest::mouseClick(m_world.inTop<QPushButton>("signUpLink"), Qt::LeftButton);
    QVERIFY(qobject_cast<SignUpPage *>(m_world.top()));
}

// Looks for the expected texts among all labels of the screen, so their order and place are not
// checked. A missing one is named in the failure.
void TestSignUpPage::cardOfThisEdition()
{
    QStringList texts;
    for (QLabel *label : m_world.top()->findChildren<QLabel *>())
        texts << label->text();
    for (const char *text : {"Business", "Empowering local commerce.", "Sign Up"})
        QVERIFY2(texts.contains(QString::fromLatin1(text)), text);
    QTest::keyClicks(m_world.inTop<QLineEdit>("passwordField"), QStringLiteral("ab"));
    // displayText() is what the user sees, while text() would still give "ab". Two typed
    // characters must show as exactly two bullets (U+2022).
    QCOMPARE(m_world.inTop<QLineEdit>("passwordField")->displayText(), QString(2, QChar(0x2022)));
    QCOMPARE(m_world.inTop<QPushButton>("createAccountButton")->text(), QStringLiteral("Create Account"));
}

// Unlike the password sign-in, which leaves the home view alone, this ends with a depth of 2: the
// welcome screen at index 0 and the home view in place of the form.
void TestSignUpPage::signUpLeavesTheWelcomeScreenBeneathTheHomeView()
{
    m_world.backend->on("POST", QStringLiteral("/api/user/register/json"),
                        FakeBackend::Reply::json(kSignedInReply).delayedBy(200));
    // All three values have blanks around them: the e-mail address and the user name are sent
    // trimmed, but the password keeps its blanks and goes out as " pw ".
    fill(QStringLiteral(" ann@example.com "), QStringLiteral(" ann "), QStringLiteral(" pw "));
    QTest::keyClick(m_world.inTop<QLineEdit>("passwordField"), Qt::Key_Return);
    // Checked while the delayed reply is still out: the button is off against a second submit, but
    // the fields stay enabled.
    QVERIFY(!m_world.inTop<QPushButton>("createAccountButton")->isEnabled());
    QVERIFY(m_world.inTop<QLineEdit>("emailField")->isEnabled());

    QTRY_COMPARE(m_world.top(), m_world.home.data());
    QCOMPARE(m_world.navigator()->depth(), 2);
    QCOMPARE(m_world.navigator()->routeAt(0), m_welcome.data());
    // The whole set of fields is compared, so an additional field in the request would fail the
    // test too.
    QCOMPARE(m_world.backend->requestsTo("/api/user/register/json").value(0).formFields,
             (TextPairs{{"email", "ann@example.com"}, {"username", "ann"}, {"password", " pw "}}));
    QCOMPARE(awaitTask(SessionManager::getSession()).userId, std::optional<qint64>(42));
}

// One field is missing in each row, so every one of the three is shown to be required by itself.
// Blanks alone do not count as a user name.
void TestSignUpPage::missingFieldSendsNothing_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("password");
    QTest::newRow("no e-mail") << "" << "ann" << "pw";
    QTest::newRow("user name of blanks") << "ann@example.com" << "   " << "pw";
    QTest::newRow("no password") << "ann@example.com" << "ann" << "";
}

void TestSignUpPage::missingFieldSendsNothing()
{
    QFETCH(QString, email);
    QFETCH(QString, username);
    QFETCH(QString, password);
    fill(email, username, password);
    QTest::mouseClick(m_world.inTop<QPushButton>("createAccountButton"), Qt::LeftButton);
    QCOMPARE(m_world.snack(), QStringLiteral("Please fill all fields"));
    // Leaves time for a request sent by mistake to arrive before the list is checked.
    QTest::qWait(50);
    QVERIFY(m_world.backend->requests().isEmpty());
}

// After a refusal the user can correct the entry and submit again: the form stays on top, the
// address and password are still there and the button is enabled.
void TestSignUpPage::refusalShowsTheMessageAndKeepsTheFields()
{
    m_world.backend->on("POST", QStringLiteral("/api/user/register/json"),
                        FakeBackend::Reply::ko(QStringLiteral("E-mail already in use")));
    fill(QStringLiteral("ann@example.com"), QStringLiteral("ann"), QStringLiteral("pw"));
    QTest::mouseClick(m_world.inTop<QPushButton>("createAccountButton"), Qt::LeftButton);
    QTRY_COMPARE(m_world.snack(), QStringLiteral("E-mail already in use"));
    QCOMPARE(m_world.inTop<QLineEdit>("emailField")->text(), QStringLiteral("ann@example.com"));
    QCOMPARE(m_world.inTop<QLineEdit>("passwordField")->text(), QStringLiteral("pw"));
    QVERIFY(m_world.inTop<QPushButton>("createAccountButton")->isEnabled());
    QVERIFY(qobject_cast<SignUpPage *>(m_world.top()));
}

// An "ok" that starts no session is no success: the screen stays, nothing is stored.
void TestSignUpPage::okWithoutSessionIsAFailure()
{
    // The reply has a result and an address but no user id or key. It has no feedback either, so
    // the message expected below must come from the app.
    m_world.backend->on("POST", QStringLiteral("/api/user/register/json"),
                        FakeBackend::Reply::json(QByteArray(R"({"result":"ok","email":"ann@example.com"})")));
    fill(QStringLiteral("ann@example.com"), QStringLiteral("ann"), QStringLiteral("pw"));
    QTest::mouseClick(m_world.inTop<QPushButton>("createAccountButton"), Qt::LeftButton);
    QTRY_COMPARE(m_world.snack(), QStringLiteral("The server did not start a session."));
    QVERIFY(qobject_cast<SignUpPage *>(m_world.top()));
    QVERIFY(!awaitTask(SessionManager::getSession()).userId);
}

// Closed while the creation runs: the welcome screen stays as it is (the home view must not take
// its place), and the stored sign-in opens the home view at the next start.
void TestSignUpPage::closedScreenDropsTheOutcomeButKeepsTheSignIn()
{
    // Without the delay the reply could arrive before the screen is closed, and the test would see
    // an ordinary sign-up.
    m_world.backend->on("POST", QStringLiteral("/api/user/register/json"),
                        FakeBackend::Reply::json(kSignedInReply).delayedBy(300));
    fill(QStringLiteral("ann@example.com"), QStringLiteral("ann"), QStringLiteral("pw"));
    m_world.submitThenCloseLeavesTheScreenBeneath(QStringLiteral("createAccountButton"));
}

void TestSignUpPage::tabFollowsTheColumn()
{
    // Five stops, with the first repeated as the sixth entry, so the list also shows that Tab goes
    // from the close button back to the top.
    const QStringList column{"emailField", "usernameField", "passwordField", "createAccountButton", "closeButton",
                             "emailField"};
    QCOMPARE(AuthScreenFixture::tabOrder(m_world.inTop<QLineEdit>("emailField"), int(column.size())), column);
}

QTEST_MAIN(TestSignUpPage)
#include "test_sign_up_page.moc"
