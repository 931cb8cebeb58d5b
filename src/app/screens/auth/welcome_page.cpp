/*
 * Builds the screen that offers sign-in, sign-up and, where the flavor allows it, the three
 * providers. The first two push their page onto the navigator, while a provider button runs
 * _loginSocial on this page. AuthFlow reports the progress of that sign-in through setLoading,
 * which dims the card and shows the spinner. The provider buttons stay enabled meanwhile, because
 * a second press leaves the waiting sign-in, as Escape does through keyPressEvent.
 * m_browserSignIns is the state these paths share.
 */
#include "screens/auth/welcome_page.h"

#include "common/navigator.h"
#include "common/progress_mark.h"
#include "flavors.h"
#include "localization/localization.h"
#include "screens/auth/auth_backdrop.h"
#include "screens/auth/auth_flow.h"
#include "screens/auth/auth_parts.h"
#include "screens/auth/sign_in_page.h"
#include "screens/auth/sign_up_page.h"
#include "screens/auth/social_logos/social_logos.h"
#include "theme/auth_look.h"
#include "theme/lumeno_theme.h"

#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

constexpr int kCardWidth = 440;
constexpr int kProviderSquareHeight = 56;

// A button that shows only a provider's mark: its size does not come from a text, so sizing it
// measures (and loads) no typeface.
class MarkButton : public QPushButton {
public:
    QSize sizeHint() const override { return QSize(kProviderSquareHeight, kProviderSquareHeight); }
    // The minimum follows the layout that holds the mark; without a layout the invalid size means
    // that there is no minimum.
    QSize minimumSizeHint() const override { return layout() ? layout()->minimumSize() : QSize(); }
};

} // namespace

WelcomePage::WelcomePage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("welcomePage"));
    const S s = S::of(this);
    const AuthFlow::WelcomeBrand brand = AuthFlow::welcomeBrand();

    m_backdrop = new AuthBackdrop(brand.photoBackdrop ? AuthBackdrop::Shade::welcomeGradient
                                                      : AuthBackdrop::Shade::glowingCircles,
                                  this);
    // Created before the scroll area joins the page, so the disc lies beneath it and cannot take
    // clicks meant for the provider buttons.
    m_spinnerDisc = new QFrame(this);
    m_spinnerDisc->setProperty("authRole", QStringLiteral("spinnerDisc"));
    m_spinnerDisc->setFixedSize(64, 64);
    auto *disc = new QHBoxLayout(m_spinnerDisc);
    disc->setContentsMargins(0, 0, 0, 0);
    m_spinner = new ProgressMark(44);
    m_spinner->setColor(LumenoTheme::current().colors.primary);
    disc->addWidget(m_spinner, 0, Qt::AlignCenter);
    m_spinnerDisc->hide();

    m_card = new FrostedCard(m_backdrop);
    m_cardOpacity = new QGraphicsOpacityEffect(m_card);
    m_cardOpacity->setOpacity(1.0);
    // The effect is switched on only while loading. A disabled effect is bypassed, so the card is
    // normally painted directly and not through an offscreen image.
    m_cardOpacity->setEnabled(false);
    m_card->setGraphicsEffect(m_cardOpacity);
    m_scroll = AuthFields::clearScrollArea(
        AuthFields::centred(m_card, kCardWidth + 2 * FrostedCard::kShadowMargin, QMargins(12, 12, 12, 12)));
    m_scroll->setParent(this);

    auto *column = new QVBoxLayout(m_card);
    const int inset = FrostedCard::kShadowMargin + 28;
    column->setContentsMargins(inset, FrostedCard::kShadowMargin + 24, inset, FrostedCard::kShadowMargin + 28);
    column->setSpacing(0);
    column->addWidget(new LogoMark(brand.logoHeight, true), 0, Qt::AlignHCenter);
    column->addSpacing(4);
    column->addWidget(AuthFields::label(brand.title, "title"));
    column->addSpacing(6);
    column->addWidget(AuthFields::label(s.get(brand.taglineKey), "tagline"));
    column->addSpacing(30);

    m_signIn = new QPushButton(s.get(QStringLiteral("signin")));
    m_signIn->setObjectName(QStringLiteral("signInButton"));
    m_signIn->setProperty("authRole", QStringLiteral("gradient"));
    m_signIn->setFixedHeight(56);
    m_signIn->setCursor(Qt::PointingHandCursor);
    // No check of `loading` is needed here, since setLoading disables this button.
    connect(m_signIn, &QPushButton::clicked, this, [this] { Navigator::of(this)->push(new SignInPage()); });
    column->addWidget(m_signIn);

    if (FlavorConfig::socialLoginAllowed()) {
        column->addSpacing(16);
        auto *providers = new QHBoxLayout();
        providers->setSpacing(12);
        // The equal stretch of 1 gives the three buttons the same width whatever their marks
        // measure.
        providers->addWidget(_buildSocialSquareButton(QStringLiteral("google"), new GoogleLogo(24), LoginProvider::google), 1);
        providers->addWidget(_buildSocialSquareButton(QStringLiteral("facebook"),
                                                      new FacebookLogo(26, AuthLook::onImage()), LoginProvider::facebook),
                             1);
        providers->addWidget(
            _buildSocialSquareButton(QStringLiteral("apple"), new AppleLogo(24, AuthLook::onImage()), LoginProvider::apple), 1);
        column->addLayout(providers);
    }

    column->addSpacing(24);
    auto *signUpLine = new QHBoxLayout();
    signUpLine->setSpacing(6);
    // This stretch and the one at the end share the spare width, which keeps the question and its
    // link together in the middle.
    signUpLine->addStretch();
    QLabel *noAccount = AuthFields::label(s.get(QStringLiteral("welcomeDontHaveAccount")), "dim");
    noAccount->setWordWrap(false);
    signUpLine->addWidget(noAccount);
    auto *signUp = new QPushButton(s.get(QStringLiteral("signup")));
    signUp->setObjectName(QStringLiteral("signUpLink"));
    signUp->setProperty("authRole", QStringLiteral("link"));
    signUp->setCursor(Qt::PointingHandCursor);
    connect(signUp, &QPushButton::clicked, this, &WelcomePage::openSignUp);
    signUpLine->addWidget(signUp);
    signUpLine->addStretch();
    column->addLayout(signUpLine);
    AuthFields::focusButtonsByTabOnly(this);
}

QPushButton *WelcomePage::_buildSocialSquareButton(const QString &provider, QWidget *mark, LoginProvider action)
{
    auto *button = new MarkButton();
    // "google" gives the object name "googleButton"; the bare name also serves as the accessible
    // name, as the button has no text to read out.
    button->setObjectName(provider + QStringLiteral("Button"));
    button->setAccessibleName(provider);
    button->setProperty("authRole", QStringLiteral("providerSquare"));
    button->setProperty("provider", provider);
    button->setFixedHeight(kProviderSquareHeight);
    button->setCursor(Qt::PointingHandCursor);
    auto *layout = new QHBoxLayout(button);
    layout->setContentsMargins(0, 0, 0, 0);
    // The mark lies on top of the button, so mouse events are made to pass through it to the
    // button.
    mark->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(mark, 0, Qt::AlignCenter);
    // Pressed again while its browser sign-in waits, it leaves that sign-in.
    connect(button, &QPushButton::clicked, this, [this, action] {
        if (!m_browserSignIns.leave(action))
            _loginSocial(action);
    });
    return button;
}

void WelcomePage::openSignUp()
{
    // The sign-up link stays enabled during a sign-in, unlike the sign-in button, so the check is
    // made here.
    if (loading)
        return;
    Navigator::of(this)->push(new SignUpPage());
}

void WelcomePage::setLoading(bool value)
{
    loading = value;
    // The opacity is set along with the switch, so the card is at 0.4 while busy and back to 1.0
    // afterwards.
    m_cardOpacity->setOpacity(value ? 0.4 : 1.0);
    m_cardOpacity->setEnabled(value);
    // The theme may have changed since the screen was built.
    m_spinner->setColor(LumenoTheme::current().colors.primary);
    m_spinnerDisc->setVisible(value);
    m_signIn->setEnabled(!value);
}

QCoro::Task<> WelcomePage::_loginSocial(LoginProvider provider)
{
    // The callback uses the page, so it may be called only while the page exists. Nothing follows
    // the wait, so the page may be gone by the time the sign-in ends.
    co_await AuthFlow::runSocialSignIn(this, provider, [this](bool busy) { setLoading(busy); },
                                       m_browserSignIns.exitFor(provider));
}

void WelcomePage::keyPressEvent(QKeyEvent *event)
{
    // Escape is used up only when a waiting sign-in was really left; otherwise it goes on to the
    // base class like any other key. leave() has an effect, so the key must be tested first.
    if (event->key() == Qt::Key_Escape && m_browserSignIns.leave())
        return;
    QWidget::keyPressEvent(event);
}

void WelcomePage::resizeEvent(QResizeEvent *)
{
    m_backdrop->setGeometry(rect());
    m_scroll->setGeometry(rect());
    // The disc has a fixed size and is only moved: on a page 400 wide its left edge is at (400 -
    // 64) / 2 = 168.
    m_spinnerDisc->move((width() - m_spinnerDisc->width()) / 2, (height() - m_spinnerDisc->height()) / 2);
}
