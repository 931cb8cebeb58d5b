/*
 * Builds the account creation screen and runs its single request. The constructor stacks a
 * backdrop, a scroll area with a frosted card and a close button; a click on the create button, or
 * Return in the password field, leads to _signUp. That coroutine checks the fields, sends the
 * registration and waits for the reply, with `loading` and the busy button marking the time in
 * between. After the wait the page is touched only if AuthFlow::stillShown agrees. The page has no
 * layout of its own, so resizeEvent places the three layers.
 */
#include "screens/auth/sign_up_page.h"

#include "common/app_snack.h"
#include "localization/localization.h"
#include "screens/auth/auth_backdrop.h"
#include "screens/auth/auth_flow.h"
#include "screens/auth/auth_parts.h"
#include "services/auth_api_service.h"
#include "theme/auth_look.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kCardWidth = 420;

} // namespace

SignUpPage::SignUpPage(QWidget *parent)
    : QWidget(parent), emailController(new QLineEdit()), usernameController(new QLineEdit()),
      passwordController(new QLineEdit())
{
    setObjectName(QStringLiteral("signUpPage"));
    const S s = S::of(this);
    const AuthFlow::WelcomeBrand brand = AuthFlow::signUpBrand();
    emailController->setObjectName(QStringLiteral("emailField"));
    usernameController->setObjectName(QStringLiteral("usernameField"));
    passwordController->setObjectName(QStringLiteral("passwordField"));

    m_backdrop = new AuthBackdrop(AuthBackdrop::Shade::veil, this);
    auto *card = new FrostedCard(m_backdrop);
    // The content runs behind the top bar; the card keeps clear of it.
    m_scroll = AuthFields::clearScrollArea(
        AuthFields::centred(card, kCardWidth + 2 * FrostedCard::kShadowMargin, QMargins(12, 56, 12, 12)));
    // Joining the page after the backdrop puts the scroll area above it, since Qt stacks later
    // children on top.
    m_scroll->setParent(this);

    auto *column = new QVBoxLayout(card);
    // The card's rectangle includes the margin for its shadow, so that margin comes first and the
    // 26 is the padding seen inside the card.
    const int inset = FrostedCard::kShadowMargin + 26;
    column->setContentsMargins(inset, FrostedCard::kShadowMargin + 24, inset, FrostedCard::kShadowMargin + 26);
    column->setSpacing(0);
    column->addWidget(new LogoMark(56, false), 0, Qt::AlignHCenter);
    column->addSpacing(10);
    column->addWidget(AuthFields::label(brand.title, "titleSmall"));
    column->addSpacing(4);
    column->addWidget(AuthFields::label(s.get(brand.taglineKey), "taglineSmall"));
    column->addSpacing(22);
    column->addWidget(AuthFields::label(s.get(QStringLiteral("authSignUpTitle")), "heading"));
    column->addSpacing(16);

    auto *block = new QFrame();
    block->setProperty("authRole", QStringLiteral("rowBlock"));
    auto *rows = new QVBoxLayout(block);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    rows->addWidget(_buildSignUpField(emailController, s.get(QStringLiteral("authEmail")), int(AuthIcon::Kind::mail)));
    rows->addWidget(
        _buildSignUpField(usernameController, s.get(QStringLiteral("authUsername")), int(AuthIcon::Kind::person)));
    QWidget *passwordRow =
        _buildSignUpField(passwordController, s.get(QStringLiteral("authPassword")), int(AuthIcon::Kind::lock), true);
    passwordRow->setProperty("last", true);
    rows->addWidget(passwordRow);
    column->addWidget(block);
    column->addSpacing(22);

    m_create = new BusyButton(s.get(QStringLiteral("authCreateAccount")), AuthLook::onImage());
    m_create->setObjectName(QStringLiteral("createAccountButton"));
    m_create->setProperty("authRole", QStringLiteral("primary"));
    m_create->setFixedHeight(55);
    m_create->setCursor(Qt::PointingHandCursor);
    // The returned task is dropped: a QCoro task starts at once and runs on by itself after its
    // first wait, so nobody has to hold it.
    connect(m_create, &QPushButton::clicked, this, [this] { _signUp(); });
    column->addWidget(m_create);

    m_close = AuthFields::closeButton(this);
    m_close->setParent(this);

    // Return moves down the column; in the last field it creates the account.
    connect(emailController, &QLineEdit::returnPressed, usernameController, qOverload<>(&QWidget::setFocus));
    connect(usernameController, &QLineEdit::returnPressed, passwordController, qOverload<>(&QWidget::setFocus));
    // Return in a field does not go through the button, so its busy state cannot stop this path;
    // the flag keeps a second Return from sending a second request.
    connect(passwordController, &QLineEdit::returnPressed, this, [this] {
        if (!loading)
            _signUp();
    });
    // Each call places its second widget right after its first, so the chain is built from front
    // to back. Both widgets must be in the same window, which is why this follows the parenting of
    // the scroll area and the close button.
    setTabOrder(emailController, usernameController);
    setTabOrder(usernameController, passwordController);
    setTabOrder(passwordController, m_create);
    setTabOrder(m_create, m_close);
    // Giving focus to the page puts the cursor in the e-mail field.
    setFocusProxy(emailController);
    AuthFields::focusButtonsByTabOnly(this);
}

QWidget *SignUpPage::_buildSignUpField(QLineEdit *holder, const QString &hint, int icon, bool isPassword)
{
    // The header declares the icon as a plain int, so the value that callers made from
    // AuthIcon::Kind is turned back here.
    return AuthFields::darkRow(holder, hint, AuthIcon::Kind(icon), isPassword);
}

QCoro::Task<> SignUpPage::_signUp()
{
    // Taken before the wait, because the page can be deleted while the request runs and `this`
    // alone would not show it.
    const QPointer<QWidget> self(this);
    const QString email = emailController->text().trimmed();
    const QString username = usernameController->text().trimmed();
    // Unlike the other two fields, the password is not trimmed: spaces at its ends are sent as
    // typed, while a user name of spaces alone counts as empty.
    const QString password = passwordController->text();
    if (email.isEmpty() || username.isEmpty() || password.isEmpty()) {
        showAppSnack(this, S::of(this).get(QStringLiteral("authFillAllFields")));
        co_return;
    }
    loading = true;
    m_create->setBusy(true);
    // All three arguments are strings and the password comes before the user name, unlike the
    // order on the form; a swap would still compile.
    const LoginResult result = co_await AuthApiService::registerUser(email, password, username);
    // Until this check has passed, no member may be used after the wait.
    if (!AuthFlow::stillShown(self))
        co_return;
    // Both outcomes end the busy state first, so after a failure the form can be sent again with
    // its text intact. Showing the home view comes last because it takes this page's place.
    loading = false;
    m_create->setBusy(false);
    if (result.success)
        AuthFlow::showHomeInstead(this);
    else
        showAppSnack(this, result.message);
}

void SignUpPage::resizeEvent(QResizeEvent *)
{
    // Backdrop and scroll area both fill the page, so the close button has to be raised above the
    // scroll area to be seen and clicked.
    m_backdrop->setGeometry(rect());
    m_scroll->setGeometry(rect());
    m_close->move(12, 12);
    m_close->raise();
}
