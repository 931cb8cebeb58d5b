/*
 * Drives the sign-in form with simulated keys and clicks, then checks what the fake backend
 * received, what the snack bar says and which screen is on top. Each test starts from init(),
 * which opens the form over the first screen, so the navigation stack is two deep. A reply has to
 * be registered with the backend before the click that needs it. Outcomes that depend on a reply
 * are polled with the QTRY macros, while the state straight after a click is compared at once.
 */
#include "auth_screen_fixture.h"
#include "support/await_task.h"

#include <screens/auth/sign_in_page.h>
#include <screens/auth/welcome_page.h>
#include <services/session_manager.h>

// The sign-in screen driven through its widgets against the fake backend.
class TestSignInPage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup() { m_world.stop(); }

    void passwordSignInLandsOnTheHomeViewAlone();
    void missingCredentialsSendNothing_data();
    void missingCredentialsSendNothing();
    void blankPasswordIsSentAsTyped();
    void failedSignInShowsTheServerMessage();
    void closedScreenDropsTheOutcomeButKeepsTheSignIn();
    void recoveryDialogPrefill_data();
    void recoveryDialogPrefill();
    void recoveryWithoutAnAddressSendsNothing_data();
    void recoveryWithoutAnAddressSendsNothing();
    void recoverySent();
    void googleCancelledLeavesTheScreenAsItWas();
    void tabFollowsTheColumn();

private:
    // The keys are added to whatever the fields already hold, and an empty string types nothing,
    // so the data rows can leave a field untouched.
    void typeCredentials(const QString &username, const QString &password)
    {
        QTest::keyClicks(m_world.inTop<QLineEdit>("usernameField"), username);
        QTest::keyClicks(m_world.inTop<QLineEdit>("passwordField"), password);
    }
    // Returns null when no dialog appears before the polling times out, so callers check the
    // result before using it.
    AdaptiveAlertDialog *openRecovery()
    {
        QTest::mouseClick(m_world.inTop<QPushButton>("forgotPasswordButton"), Qt::LeftButton);
        AdaptiveAlertDialog *dialog = nullptr;
        // QTRY_VERIFY leaves its function with a plain return, which would not compile in one that
        // returns a pointer. The lambda takes that return, and a failure then shows as a null
        // dialog.
        [&] { QTRY_VERIFY((dialog = AuthScreenFixture::openDialog())); }();
        return dialog;
    }

    AuthScreenFixture m_world;
    // Turns null by itself once the widget is destroyed, which lets a test see that the screen is
    // really gone and not just covered.
    QPointer<QWidget> m_welcome;
};

// Runs before each test and each data row. The first screen has to be remembered before the click,
// because top() is the sign-in page afterwards.
void TestSignInPage::init()
{
    QVERIFY(m_world.start());
    m_welcome = m_world.top();
    QTest::mouseClick(m_world.inTop<QPushButton>("signInButton"), Qt::LeftButton);
    QVERIFY(qobject_cast<SignInPage *>(m_world.top()));
}

// A successful sign-in replaces the whole stack: the depth falls from 2 to 1 and the first screen
// is destroyed.
void TestSignInPage::passwordSignInLandsOnTheHomeViewAlone()
{
    m_world.backend->on("POST", QStringLiteral("/api/login/auth/json"), FakeBackend::Reply::json(kSignedInReply));
    // The user name is typed with blanks around it and must arrive trimmed: "  ann  " is sent as
    // "ann".
    typeCredentials(QStringLiteral("  ann  "), QStringLiteral("s3cret"));
    QTest::keyClick(m_world.inTop<QLineEdit>("passwordField"), Qt::Key_Return);

    QTRY_COMPARE(m_world.top(), m_world.home.data());
    QCOMPARE(m_world.navigator()->depth(), 1);
    // The old screen may be destroyed later than the home view comes on top, hence the polling.
    QTRY_VERIFY(!m_welcome); // no way back
    // value(0) gives an empty request if none came, so a missing request fails in the comparisons
    // below and not by an index out of range.
    const FakeBackend::Request request = m_world.backend->requestsTo("/api/login/auth/json").value(0);
    QCOMPARE(request.header("USERNAME"), QStringLiteral("ann"));
    QCOMPARE(request.header("PASSWORD"), QStringLiteral("s3cret"));
    QCOMPARE(awaitTask(SessionManager::getSession()).loginKey, std::optional<QString>("lk-1"));
}

// A user name of blanks counts as missing. The password rows use a truly empty one, since a
// password of blanks is sent.
void TestSignInPage::missingCredentialsSendNothing_data()
{
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("password");
    QTest::newRow("both empty") << "" << "";
    QTest::newRow("user name of blanks") << "   " << "pw";
    QTest::newRow("no password") << "ann" << "";
}

void TestSignInPage::missingCredentialsSendNothing()
{
    QFETCH(QString, username);
    QFETCH(QString, password);
    typeCredentials(username, password);
    QTest::mouseClick(m_world.inTop<QPushButton>("loginButton"), Qt::LeftButton);
    // Compared without polling: the message has to be up by the time the click returns, as no
    // reply is involved.
    QCOMPARE(m_world.snack(), QStringLiteral("Please enter username and password"));
    // Gives the event loop time to deliver a request sent by mistake; without the wait the list
    // could be empty just because the request was still on its way.
    QTest::qWait(50);
    QVERIFY(m_world.backend->requests().isEmpty());
    QVERIFY(m_world.inTop<QPushButton>("loginButton")->isEnabled());
}

// The password is not trimmed, so three blanks count as a password. The refusal gives the test a
// message to wait for.
void TestSignInPage::blankPasswordIsSentAsTyped()
{
    m_world.backend->on("POST", QStringLiteral("/api/login/auth/json"), FakeBackend::Reply::ko(QStringLiteral("Wrong password")));
    typeCredentials(QStringLiteral("ann"), QStringLiteral("   "));
    QTest::mouseClick(m_world.inTop<QPushButton>("loginButton"), Qt::LeftButton);
    QTRY_COMPARE(m_world.snack(), QStringLiteral("Wrong password"));
    QCOMPARE(m_world.backend->requestsTo("/api/login/auth/json").size(), 1);
    // Only the presence of the header is checked, because HTTP does not count blanks at the ends
    // of a header value as part of it.
    QVERIFY(m_world.backend->requests().front().hasHeader("PASSWORD"));
}

void TestSignInPage::failedSignInShowsTheServerMessage()
{
    // A message that looks like markup is shown as it is.
    const QString feedback = QStringLiteral("<b>Account</b> locked");
    // The delay keeps the request running while the busy state is checked below.
    m_world.backend->on("POST", QStringLiteral("/api/login/auth/json"),
                        FakeBackend::Reply::ko(feedback).delayedBy(300));
    typeCredentials(QStringLiteral("ann"), QStringLiteral("pw"));
    QTest::mouseClick(m_world.inTop<QPushButton>("loginButton"), Qt::LeftButton);

    // While it runs: the request buttons are off, the fields and the close button stay on.
    QVERIFY(!m_world.inTop<QPushButton>("loginButton")->isEnabled());
    QVERIFY(!m_world.inTop<QPushButton>("forgotPasswordButton")->isEnabled());
    QVERIFY(!m_world.inTop<QPushButton>("appleButton")->isEnabled());
    QVERIFY(m_world.inTop<QLineEdit>("usernameField")->isEnabled());
    QVERIFY(m_world.inTop<QToolButton>("closeButton")->isEnabled());

    QTRY_COMPARE(m_world.snack(), feedback);
    // Comparing the text is not enough: QLabel::text() returns the same string, tags included,
    // when the label renders it as rich text. Only the format shows that the tags stay visible.
    QCOMPARE(SnackBar::shownOn(m_world.app.get())->findChild<QLabel *>()->textFormat(), Qt::PlainText);
    // Not polled, so the button must be usable again as soon as the message shows.
    QVERIFY(m_world.inTop<QPushButton>("loginButton")->isEnabled());
    QCOMPARE(m_world.inTop<QPushButton>("loginButton")->text(), QStringLiteral("Login"));
    QCOMPARE(m_world.navigator()->depth(), 2);
    QVERIFY(!awaitTask(SessionManager::getSession()).userId);
}

void TestSignInPage::closedScreenDropsTheOutcomeButKeepsTheSignIn()
{
    // The reply is held back so that the screen can be closed before it arrives. Reply and fields
    // must be ready first, as the helper is given only the name of the button to press.
    m_world.backend->on("POST", QStringLiteral("/api/login/auth/json"),
                        FakeBackend::Reply::json(kSignedInReply).delayedBy(300));
    typeCredentials(QStringLiteral("ann"), QStringLiteral("pw"));
    m_world.submitThenCloseLeavesTheScreenBeneath(QStringLiteral("loginButton"));
}

// An address is carried over without its outer blanks, while a plain user name such as "ann"
// leaves the dialog's field empty.
void TestSignInPage::recoveryDialogPrefill_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("prefill");
    QTest::newRow("an address") << " ann@example.com " << "ann@example.com";
    QTest::newRow("a user name") << "ann" << "";
}

void TestSignInPage::recoveryDialogPrefill()
{
    QFETCH(QString, typed);
    QFETCH(QString, prefill);
    QTest::keyClicks(m_world.inTop<QLineEdit>("usernameField"), typed);
    AdaptiveAlertDialog *dialog = openRecovery();
    QVERIFY(dialog);
    QCOMPARE(dialog->title(), QStringLiteral("Forgot password?"));
    QCOMPARE(dialog->message(), QStringLiteral("Enter your email address and we will send you a new password."));
    auto *email = dialog->findChild<QLineEdit *>("recoveryEmailField");
    QCOMPARE(email->text(), prefill);
    QCOMPARE(email->placeholderText(), QStringLiteral("Email"));
    // hasFocus() is true only in the active window, and activation can come after the dialog is
    // shown.
    QTRY_VERIFY(email->hasFocus());

    // Escape closes it as Cancel: nothing is sent, nothing shown.
    QTest::keyClick(email, Qt::Key_Escape);
    QTRY_VERIFY(!AuthScreenFixture::openDialog());
    QTest::qWait(50);
    QVERIFY(m_world.backend->requests().isEmpty());
    QVERIFY(m_world.snack().isEmpty());
}

void TestSignInPage::recoveryWithoutAnAddressSendsNothing_data()
{
    QTest::addColumn<QString>("address");
    QTest::newRow("empty") << "";
    QTest::newRow("blanks") << "   ";
}

// Unlike a login without credentials, sending an empty or blank address closes the dialog without
// any message.
void TestSignInPage::recoveryWithoutAnAddressSendsNothing()
{
    QFETCH(QString, address);
    AdaptiveAlertDialog *dialog = openRecovery();
    QVERIFY(dialog);
    QTest::keyClicks(dialog->findChild<QLineEdit *>("recoveryEmailField"), address);
    QTest::mouseClick(AuthScreenFixture::action(dialog, QStringLiteral("Send")), Qt::LeftButton);
    QTRY_VERIFY(!AuthScreenFixture::openDialog());
    QTest::qWait(50);
    QVERIFY(m_world.backend->requests().isEmpty());
    QVERIFY(m_world.snack().isEmpty());
    QVERIFY(m_world.inTop<QPushButton>("loginButton")->isEnabled());
}

void TestSignInPage::recoverySent()
{
    m_world.backend->on("POST", QStringLiteral("/api/user/recoverPassword/json"),
                        FakeBackend::Reply::json(QByteArray(R"({"result":"ok","feedback":"Mail sent"})")));
    AdaptiveAlertDialog *dialog = openRecovery();
    QVERIFY(dialog);
    // Return in the field sends.
    auto *email = dialog->findChild<QLineEdit *>("recoveryEmailField");
    QTest::keyClicks(email, QStringLiteral("  bob@example.com "));
    QTest::keyClick(email, Qt::Key_Return);
    // The text is the app's own; the "Mail sent" in the reply is not shown.
    QTRY_COMPARE(m_world.snack(), QStringLiteral("Done. Check your inbox for the new password."));
    QCOMPARE(m_world.backend->requestsTo("/api/user/recoverPassword/json").value(0).field("email"),
             QStringLiteral("bob@example.com"));
    // The second half of the test clicks this button again, so it has to be enabled by now.
    QVERIFY(m_world.inTop<QPushButton>("forgotPasswordButton")->isEnabled());

    // A refusal shows the reply's feedback unchanged.
    m_world.backend->on("POST", QStringLiteral("/api/user/recoverPassword/json"),
                        FakeBackend::Reply::ko(QStringLiteral("Unknown address")));
    dialog = openRecovery();
    QVERIFY(dialog);
    QTest::keyClicks(dialog->findChild<QLineEdit *>("recoveryEmailField"), QStringLiteral("x@example.com"));
    QTest::mouseClick(AuthScreenFixture::action(dialog, QStringLiteral("Send")), Qt::LeftButton);
    QTRY_COMPARE(m_world.snack(), QStringLiteral("Unknown address"));
}

// A refusal given in the browser counts as a cancel and not as a failure, so the buttons come back
// and no message appears.
void TestSignInPage::googleCancelledLeavesTheScreenAsItWas()
{
    QTest::mouseClick(m_world.inTop<QPushButton>("googleButton"), Qt::LeftButton);
    // The browser can answer only after the sign-in address has been opened, so this wait must
    // come before browserAnswers().
    QTRY_COMPARE(m_world.openedUrls.size(), 1);
    QVERIFY(!m_world.inTop<QPushButton>("facebookButton")->isEnabled());
    m_world.browserAnswers(QStringLiteral("error"), QStringLiteral("access_denied"));
    QTRY_VERIFY(m_world.inTop<QPushButton>("googleButton")->isEnabled());
    QVERIFY(m_world.inTop<QPushButton>("loginButton")->isEnabled());
    QVERIFY(m_world.snack().isEmpty());
    QCOMPARE(m_world.navigator()->depth(), 2);
}

// Tab runs down the column and comes round through the close button, with no stop in between.
void TestSignInPage::tabFollowsTheColumn()
{
    // Eight stops, with the first repeated as the ninth entry to prove that the focus comes round.
    // An extra stop anywhere would shift the rest and fail the comparison.
    const QStringList column{"usernameField", "passwordField", "loginButton", "forgotPasswordButton",
                             "googleButton", "facebookButton", "appleButton", "closeButton", "usernameField"};
    QCOMPARE(AuthScreenFixture::tabOrder(m_world.inTop<QLineEdit>("usernameField"), int(column.size())), column);

    // A click on a button leaves the focus in the field being typed in.
    auto *password = m_world.inTop<QLineEdit>("passwordField");
    password->setFocus();
    // Both fields are empty, so the click ends in the message at once and starts no request that
    // would change the buttons.
    QTest::mouseClick(m_world.inTop<QPushButton>("loginButton"), Qt::LeftButton);
    QCOMPARE(m_world.snack(), QStringLiteral("Please enter username and password"));
    // The window's focusWidget() is used because, unlike hasFocus(), it does not depend on the
    // window being active.
    QCOMPARE(password->window()->focusWidget(), password);
}

QTEST_MAIN(TestSignInPage)
#include "test_sign_in_page.moc"
