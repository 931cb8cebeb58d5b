/*
 * Shows the user name and password form, with provider buttons where the edition allows them, and
 * runs the login, social sign-in and password recovery as coroutines. Each one calls setLoading
 * around its request, and that single flag decides which buttons can be pressed. A provider button
 * whose browser sign-in is waiting is the exception: it stays enabled so that a second press can
 * leave it. The page may be closed during a wait, so after each request its members are used only
 * once AuthFlow::stillShown has confirmed it is still a route.
 */
#include "screens/auth/sign_in_page.h"

#include "common/adaptive_alert_dialog.h"
#include "common/adaptive_dialog.h"
#include "common/app_snack.h"
#include "common/navigator.h"
#include "flavors.h"
#include "localization/localization.h"
#include "screens/auth/auth_flow.h"
#include "screens/auth/auth_parts.h"
#include "services/auth_api_service.h"
#include "theme/auth_look.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>

namespace {

// The greatest width of the form; in a narrower window the column shrinks with it.
constexpr int kColumnWidth = 400;

QFrame *dividerLine()
{
    auto *line = new QFrame();
    line->setProperty("authRole", QStringLiteral("dividerLine"));
    line->setFixedHeight(1);
    return line;
}

} // namespace

// Builds the whole form in code. The two fields are created without a parent and become owned by
// the page when their rows are laid out.
SignInPage::SignInPage(QWidget *parent)
    : QWidget(parent), usernameController(new QLineEdit()), passwordController(new QLineEdit())
{
    setObjectName(QStringLiteral("signInPage"));
    setProperty("authRole", QStringLiteral("darkGround"));
    setAttribute(Qt::WA_StyledBackground);
    const S s = S::of(this);
    usernameController->setObjectName(QStringLiteral("usernameField"));
    passwordController->setObjectName(QStringLiteral("passwordField"));

    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    auto *bar = new QHBoxLayout();
    bar->setContentsMargins(12, 12, 12, 0);
    bar->addStretch();
    page->addLayout(bar);

    auto *columnHolder = new QWidget();
    // The holder is placed in the scroll area while still empty. Its layout is set just below, and
    // widgets added to that layout become its children.
    page->addWidget(AuthFields::clearScrollArea(AuthFields::centred(columnHolder, kColumnWidth, QMargins(24, 8, 24, 32))), 1);

    auto *column = new QVBoxLayout(columnHolder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new LogoMark(60, false), 0, Qt::AlignHCenter);
    column->addSpacing(36);
    column->addWidget(_buildAuthField(usernameController, s.get(QStringLiteral("authUsername")), int(AuthIcon::Kind::person)));
    column->addSpacing(14);
    column->addWidget(
        _buildAuthField(passwordController, s.get(QStringLiteral("authPassword")), int(AuthIcon::Kind::lock), true));
    column->addSpacing(24);

    m_login = new BusyButton(s.get(QStringLiteral("authLogin")), AuthLook::onImage());
    m_login->setObjectName(QStringLiteral("loginButton"));
    m_login->setProperty("authRole", QStringLiteral("primary"));
    m_login->setFixedHeight(54);
    m_login->setCursor(Qt::PointingHandCursor);
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on to its end
    // without being awaited.
    connect(m_login, &QPushButton::clicked, this, [this] { _login(); });
    column->addWidget(m_login);
    column->addSpacing(10);

    m_forgot = new QPushButton(s.get(QStringLiteral("authForgotPassword")));
    m_forgot->setObjectName(QStringLiteral("forgotPasswordButton"));
    m_forgot->setProperty("authRole", QStringLiteral("textDim"));
    m_forgot->setCursor(Qt::PointingHandCursor);
    connect(m_forgot, &QPushButton::clicked, this, [this] { _forgotPassword(); });
    column->addWidget(m_forgot, 0, Qt::AlignHCenter);

    // Without social login m_socialButtons stays empty, so updateSocialButtons() has nothing to do
    // and needs no check of its own.
    if (FlavorConfig::socialLoginAllowed()) {
        column->addSpacing(22);
        auto *divider = new QHBoxLayout();
        divider->setSpacing(14);
        divider->addWidget(dividerLine(), 1, Qt::AlignVCenter);
        auto *orLabel = new QLabel(QStringLiteral("OR"));
        orLabel->setProperty("authRole", QStringLiteral("divider"));
        orLabel->setTextFormat(Qt::PlainText);
        divider->addWidget(orLabel);
        divider->addWidget(dividerLine(), 1, Qt::AlignVCenter);
        column->addLayout(divider);
        column->addSpacing(22);
        column->addWidget(_buildSocialButton(QStringLiteral("google"), QStringLiteral("Continue with Google"), LoginProvider::google));
        column->addSpacing(12);
        column->addWidget(
            _buildSocialButton(QStringLiteral("facebook"), QStringLiteral("Continue with Facebook"), LoginProvider::facebook));
        column->addSpacing(12);
        column->addWidget(_buildSocialButton(QStringLiteral("apple"), QStringLiteral("Continue with Apple"), LoginProvider::apple));
    }

    // Return in the user name goes on to the password; Return there signs in.
    connect(usernameController, &QLineEdit::returnPressed, passwordController, qOverload<>(&QWidget::setFocus));
    connect(passwordController, &QLineEdit::returnPressed, this, [this] {
        // The field stays enabled during a request, so Return could start a second login where the
        // disabled button cannot.
        if (!loading)
            _login();
    });
    // Made last, so Tab reaches it after the column: before the column, Tab would come round to
    // the screen, whose focus goes on to the user name, and pass it by.
    bar->insertWidget(0, AuthFields::closeButton(this));
    // Focus given to the page goes to the user name, so typing can begin there.
    setFocusProxy(usernameController);
    // Must follow the creation of the last button, the close button included, because it changes
    // only those it finds now.
    AuthFields::focusButtonsByTabOnly(this);
}

QWidget *SignInPage::_buildAuthField(QLineEdit *holder, const QString &hint, int icon, bool isPassword)
{
    // The icon arrives as an int and is cast back unchecked, so callers must pass the value of an
    // AuthIcon::Kind.
    return AuthFields::whiteRow(holder, hint, AuthIcon::Kind(icon), isPassword);
}

QPushButton *SignInPage::_buildSocialButton(const QString &provider, const QString &label, LoginProvider action)
{
    auto *button = new QPushButton(label);
    // The provider's text also forms the object name: "google" gives "googleButton".
    button->setObjectName(provider + QStringLiteral("Button"));
    button->setProperty("authRole", QStringLiteral("social"));
    button->setProperty("provider", provider);
    button->setFixedHeight(52);
    button->setCursor(Qt::PointingHandCursor);
    // The Google button is the light one and needs dark ink for its icon; the others use the
    // colour meant for dark grounds.
    const QColor ink = provider == QLatin1String("google") ? AuthLook::onLightButton() : AuthLook::onImage();
    button->setIcon(QIcon(AuthIcon::pixmap(AuthIcon::Kind::signIn, ink, 20, devicePixelRatioF())));
    button->setIconSize(QSize(20, 20));
    // While its browser sign-in waits it stays enabled: pressed again, it leaves that sign-in.
    connect(button, &QPushButton::clicked, this, [this, action] {
        // leave() comes first because a waiting sign-in also means loading is true. After leaving,
        // this button is disabled until the awaiting coroutine resumes and calls
        // setLoading(false); only then does a press start a new sign-in.
        if (m_browserSignIns.leave(action))
            updateSocialButtons();
        else if (!loading)
            _loginSocial(action);
    });
    m_socialButtons.append({button, action});
    return button;
}

// Changes to the busy state go through here, so that the flag and the buttons stay in step. The
// flag is set first because updateSocialButtons() reads it.
void SignInPage::setLoading(bool value)
{
    loading = value;
    m_login->setBusy(value);
    m_forgot->setEnabled(!value);
    updateSocialButtons();
}

void SignInPage::updateSocialButtons()
{
    // While Google waits for the browser, loading is true and only the Google button stays
    // enabled. Once that wait is over it is disabled like the rest until loading ends.
    for (const auto &[button, provider] : std::as_const(m_socialButtons))
        button->setEnabled(!loading || m_browserSignIns.isWaiting(provider));
}

void SignInPage::keyPressEvent(QKeyEvent *event)
{
    // leave() is called only for Escape and acts at once. If nothing was waiting it returns false,
    // and the key goes on to the default handling.
    if (event->key() == Qt::Key_Escape && m_browserSignIns.leave()) {
        updateSocialButtons();
        return;
    }
    QWidget::keyPressEvent(event);
}

QCoro::Task<> SignInPage::_login()
{
    const QPointer<QWidget> self(this);
    // Only the user name is trimmed; spaces in a password count. "  user1 " is sent as "user1",
    // while a password of one space passes the check below as not empty.
    const QString username = usernameController->text().trimmed();
    const QString password = passwordController->text();
    if (username.isEmpty() || password.isEmpty()) {
        showAppSnack(this, S::of(this).get(QStringLiteral("authEnterUsernamePassword")));
        co_return;
    }
    setLoading(true);
    const LoginResult result =
        co_await AuthApiService::login(LoginProvider::custom, {.username = username, .password = password});
    // The page may have been destroyed during the wait. The QPointer, taken before it, can tell
    // without touching this, so the check stands before any use of a member.
    if (!AuthFlow::stillShown(self))
        co_return;
    setLoading(false);
    if (result.success) {
        _onLoginSuccess();
    } else {
        qDebug().noquote() << result.message;
        showAppSnack(this, result.message);
    }
}

QCoro::Task<> SignInPage::_loginSocial(LoginProvider provider)
{
    // When the wait for the browser ends, its button follows the busy state again.
    const QPointer<SignInPage> self(this);
    // The exit must be listed before runSocialSignIn reports busy, since that report runs
    // updateSocialButtons(), which looks this provider up in the list. The callback holds a
    // QPointer because the wait may end after the page is gone.
    const SocialLoginExit exit = m_browserSignIns.exitFor(provider, [self] {
        if (self)
            self->updateSocialButtons();
    });
    // Capturing this is sound here: the first call comes before any wait, and the later one only
    // after runSocialSignIn has found the screen still shown.
    co_await AuthFlow::runSocialSignIn(this, provider, [this](bool busy) { setLoading(busy); }, exit);
}

void SignInPage::_onLoginSuccess()
{
    AuthFlow::showHomeAlone(this);
}

QCoro::Task<> SignInPage::_forgotPassword()
{
    const QPointer<QWidget> self(this);
    const S s = S::of(this);
    const QString typed = usernameController->text().trimmed();

    auto *dialog = new AdaptiveAlertDialog(s.get(QStringLiteral("authForgotPassword")), this);
    dialog->setMessage(s.get(QStringLiteral("authForgotPasswordMessage")));
    auto *email = new QLineEdit();
    email->setObjectName(QStringLiteral("recoveryEmailField"));
    email->setPlaceholderText(s.get(QStringLiteral("authEmail")));
    email->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    // A user name that contains "@" is taken as a likely address and filled in; any other leaves
    // the field empty.
    if (typed.contains(u'@'))
        email->setText(typed);
    dialog->addContent(adaptiveDialogContent(email));
    // Shared by the send action and this coroutine, so the typed text can be read after the wait
    // without going back to the dialog's field.
    auto answer = std::make_shared<std::optional<QString>>();
    dialog->addAction(adaptiveDialogAction(s.get(QStringLiteral("setCancel")), [dialog] { dialog->reject(); }));
    dialog->addAction(adaptiveDialogAction(
        s.get(QStringLiteral("authForgotPasswordSend")),
        [dialog, email, answer] {
            *answer = email->text().trimmed();
            dialog->accept();
        },
        true));
    email->setFocus();

    const int code = co_await AdaptiveAlertDialog::ask(dialog);
    if (!AuthFlow::stillShown(self))
        co_return;
    // Cancelling, closing the dialog and sending a blank address all end here without a message or
    // a request.
    if (code != QDialog::Accepted || !answer->has_value() || (*answer)->isEmpty())
        co_return;

    // Busy only from here on: while the dialog is open no request is running.
    setLoading(true);
    const LoginResult result = co_await AuthApiService::recoverPassword(**answer);
    if (!AuthFlow::stillShown(self))
        co_return;
    setLoading(false);
    // The confirmation is a localized text, while a failure shows the message that came with the
    // result.
    showAppSnack(this, result.success ? S::of(this).get(QStringLiteral("authForgotPasswordSent")) : result.message);
}
