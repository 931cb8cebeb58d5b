/*
 * Builds the widgets the sign-in screens are composed of: the logo, line icons, the busy button,
 * field rows and the centred scrolling column. The custom-drawn widgets have fixed sizes and paint
 * in logical units, taking the device pixel ratio into account where they make pictures. The
 * AuthFields functions return widgets without a parent, and the layout or scroll area they are put
 * into takes ownership. Much of the look comes from the "authRole" property, which is set before
 * the widget is first shown so that the style can match it.
 */
#include "screens/auth/auth_parts.h"

#include "common/app_scroll_behavior.h"
#include "common/navigator.h"
#include "common/progress_mark.h"
#include "screens/auth/auth_pictures.h"
#include "theme/auth_look.h"
#include "theme/lumeno_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QStyle>

namespace {

// The logo at least `pixels` high: the prepared copy, or the file itself for a larger size.
QImage logoImage(int pixels)
{
    // With a prepared copy 160 pixels high, a 72 high logo at a ratio of 2 needs 144 and uses the
    // copy; at a ratio of 3 it needs 216 and the file is read, so the logo is not enlarged from
    // too few pixels.
    const QImage &prepared = AuthPictures::instance().logo;
    return prepared.height() >= pixels ? prepared : QImage(AuthPictures::logoFile);
}

constexpr int kGlowPadding = 22;

} // namespace

// The size is fixed here because paintEvent derives its radii from the same numbers. A 72 high
// logo with the glow gives 72 + 4 * 22 = 160: the circle has radius 36 + 22 = 58 and the halo 80,
// which just fills the widget.
LogoMark::LogoMark(int logoHeight, bool withGlow, QWidget *parent)
    : QWidget(parent), m_logoHeight(logoHeight), m_withGlow(withGlow)
{
    // With the glow: the circle, and the halo around it, each one padding wider.
    const int side = withGlow ? logoHeight + 4 * kGlowPadding : logoHeight;
    setFixedSize(side, side);
    setAttribute(Qt::WA_TranslucentBackground);
}

void LogoMark::paintEvent(QPaintEvent *)
{
    const qreal ratio = devicePixelRatioF();
    const int pixels = qRound(m_logoHeight * ratio);
    // The white copy is kept between paints and made again when the pixel height differs, as after
    // a move to a screen with another pixel ratio.
    if (m_white.height() != pixels) {
        // Drawn in white whatever the file's own colours.
        QImage white = logoImage(pixels).scaledToHeight(pixels, Qt::SmoothTransformation)
                           .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QPainter tint(&white);
        // SourceIn keeps the logo's alpha and replaces its colour, so the image must be in a
        // format with an alpha channel before this fill.
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(white.rect(), AuthLook::onImage());
        tint.end();
        m_white = QPixmap::fromImage(white);
        // With the ratio set, the picture is drawn at its logical size: 108 pixels at a ratio of
        // 1.5 cover 72 units.
        m_white.setDevicePixelRatio(ratio);
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    if (m_withGlow) {
        const qreal circle = m_logoHeight / 2.0 + kGlowPadding;
        QColor glow = LumenoTheme::current().colors.primary;
        QRadialGradient halo(centre, circle + kGlowPadding);
        glow.setAlphaF(0.18f);
        halo.setColorAt(0, glow);
        glow.setAlphaF(0.42f);
        // The glow is strongest at the circle's edge and fades to nothing at the rim. For a 72
        // high logo this stop lies at 58 / 80 = 0.725.
        halo.setColorAt(circle / (circle + kGlowPadding), glow);
        glow.setAlphaF(0);
        halo.setColorAt(1, glow);
        p.setPen(Qt::NoPen);
        p.setBrush(halo);
        p.drawEllipse(centre, circle + kGlowPadding, circle + kGlowPadding);
        p.setBrush(AuthLook::glassFill());
        p.setPen(QPen(AuthLook::glassBorder(), 1));
        p.drawEllipse(centre, circle, circle);
    }
    const QSizeF logo = m_white.deviceIndependentSize();
    p.drawPixmap(QPointF(centre.x() - logo.width() / 2, centre.y() - logo.height() / 2), m_white);
}

AuthIcon::AuthIcon(Kind kind, const QColor &color, int size, QWidget *parent)
    : QWidget(parent), m_kind(kind), m_color(color)
{
    setFixedSize(size, size);
    setAttribute(Qt::WA_TranslucentBackground);
    // Mouse events pass through to the widget underneath, so the icon does not block its row or
    // button.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

namespace {

// Shared by the widget and the picture, so both look the same. It leaves the painter scaled, so
// callers hand it a fresh one. The pen scales as well: at a side of 20 the unit is 0.83 and the 2
// unit stroke is about 1.7 wide.
void drawAuthIcon(QPainter &p, AuthIcon::Kind kind, const QColor &color, qreal side)
{
    p.setRenderHint(QPainter::Antialiasing);
    // Drawn on a 24-unit grid.
    const qreal unit = side / 24.0;
    p.scale(unit, unit);
    p.setPen(QPen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    switch (kind) {
    case AuthIcon::Kind::person:
        p.drawEllipse(QPointF(12, 8), 4, 4);
        // Arc angles are in sixteenths of a degree, so 180 * 16 is a half turn, and starting from
        // 0 it draws the upper half of the ellipse.
        p.drawArc(QRectF(4, 14, 16, 14), 0, 180 * 16);
        break;
    case AuthIcon::Kind::lock:
        p.drawRoundedRect(QRectF(5, 11, 14, 10), 2, 2);
        // The upper half of this ellipse ends at y = 9, where the two lines take over and lead
        // down to the body at y = 11.
        p.drawArc(QRectF(8, 4, 8, 10), 0, 180 * 16);
        p.drawLine(QPointF(8, 9), QPointF(8, 11));
        p.drawLine(QPointF(16, 9), QPointF(16, 11));
        break;
    case AuthIcon::Kind::mail:
        p.drawRoundedRect(QRectF(3, 6, 18, 13), 2, 2);
        p.drawPolyline(QPolygonF({QPointF(3.5, 7), QPointF(12, 13.5), QPointF(20.5, 7)}));
        break;
    case AuthIcon::Kind::signIn:
        p.drawPolyline(QPolygonF({QPointF(14, 4), QPointF(19, 4), QPointF(19, 20), QPointF(14, 20)}));
        p.drawLine(QPointF(4, 12), QPointF(14, 12));
        p.drawPolyline(QPolygonF({QPointF(10, 8), QPointF(14, 12), QPointF(10, 16)}));
        break;
    }
}

} // namespace

void AuthIcon::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    drawAuthIcon(p, m_kind, m_color, width());
}

QPixmap AuthIcon::pixmap(Kind kind, const QColor &color, int size, qreal devicePixelRatio)
{
    QPixmap picture(QSize(size, size) * devicePixelRatio);
    picture.setDevicePixelRatio(devicePixelRatio);
    // A new pixmap has undefined contents, so it is cleared before the strokes are drawn.
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    drawAuthIcon(p, kind, color, size);
    return picture;
}

BusyButton::BusyButton(const QString &label, const QColor &spinnerColor, QWidget *parent)
    : QPushButton(label, parent), m_label(label), m_spinner(new ProgressMark(24))
{
    m_spinner->setColor(spinnerColor);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The spinner is created without a parent; adding it to this layout makes it the button's
    // child, which also makes the button its owner.
    layout->addWidget(m_spinner, 0, Qt::AlignCenter);
    m_spinner->setColor(spinnerColor);
    m_spinner->hide();
}

void BusyButton::setBusy(bool busy)
{
    // The label is restored from m_label, which is set only in the constructor, so a text given
    // through setText() is lost at the next call.
    setText(busy ? QString() : m_label);
    m_spinner->setVisible(busy);
    setEnabled(!busy);
}

bool BusyButton::isBusy() const
{
    // Asks whether the spinner is shown relative to the button, so the answer is right even while
    // the window itself is hidden.
    return m_spinner->isVisibleTo(this);
}

void AuthFields::makePasswordField(QLineEdit *field)
{
    // The style's rules for the field were read when it was made: read them again with the
    // property, so the echo mode takes the style's mark.
    field->setProperty("authPassword", true);
    field->style()->unpolish(field);
    field->style()->polish(field);
    field->setEchoMode(QLineEdit::Password);
    // This call replaces the whole set of hints, so the hidden-text hint is listed again after the
    // echo mode. The others ask the input method not to store, predict or capitalise what is
    // typed.
    field->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText
                               | Qt::ImhNoAutoUppercase);
}

namespace {

// A row of a fixed height holding `leading` and then the field, which fills the rest.
QFrame *fieldRow(const char *role, int height, QMargins margins, QWidget *leading, QLineEdit *field,
                 const QString &hint, bool isPassword)
{
    auto *row = new QFrame();
    row->setProperty("authRole", QString::fromLatin1(role));
    row->setFixedHeight(height);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(margins);
    layout->setSpacing(12);
    layout->addWidget(leading);
    field->setPlaceholderText(hint);
    if (isPassword)
        AuthFields::makePasswordField(field);
    layout->addWidget(field, 1);
    return row;
}

} // namespace

QFrame *AuthFields::whiteRow(QLineEdit *field, const QString &hint, AuthIcon::Kind icon, bool isPassword)
{
    return fieldRow("fieldBox", 54, QMargins(16, 0, 16, 0), new AuthIcon(icon, AuthLook::iconOnLight(), 22), field,
                    hint, isPassword);
}

QFrame *AuthFields::darkRow(QLineEdit *field, const QString &hint, AuthIcon::Kind icon, bool isPassword)
{
    auto *cell = new QFrame();
    cell->setProperty("authRole", QStringLiteral("iconCell"));
    cell->setFixedSize(38, 38);
    auto *cellLayout = new QHBoxLayout(cell);
    cellLayout->setContentsMargins(0, 0, 0, 0);
    cellLayout->addWidget(new AuthIcon(icon, AuthLook::onImage(), 20), 0, Qt::AlignCenter);
    QPalette palette = field->palette();
    // Only the placeholder colour is changed, on a copy of the field's palette, so its other
    // colours stay.
    palette.setColor(QPalette::PlaceholderText, AuthLook::hintOnImage());
    field->setPalette(palette);
    return fieldRow("row", 58, QMargins(10, 0, 14, 0), cell, field, hint, isPassword);
}

QLabel *AuthFields::label(const QString &text, const char *role)
{
    auto *label = new QLabel(text);
    label->setProperty("authRole", QString::fromLatin1(role));
    // Plain text keeps a text that looks like markup from being interpreted.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

QToolButton *AuthFields::closeButton(QWidget *screen)
{
    auto *close = new QToolButton();
    close->setObjectName(QStringLiteral("closeButton"));
    close->setProperty("authRole", QStringLiteral("close"));
    close->setText(QStringLiteral("✕"));
    close->setToolTip(QStringLiteral("Close"));
    close->setFixedSize(40, 40);
    close->setCursor(Qt::PointingHandCursor);
    // The navigator is looked up at the click, since this button can be made while the screen is
    // still being constructed. With the screen as context, the connection ends when the screen is
    // destroyed.
    QObject::connect(close, &QToolButton::clicked, screen, [screen] { Navigator::of(screen)->popRoute(screen); });
    return close;
}

QScrollArea *AuthFields::clearScrollArea(QWidget *content)
{
    auto *scroll = new QScrollArea();
    scroll->setProperty("authRole", QStringLiteral("clear"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, so it needs no horizontal bar and scrolls only
    // when it is too tall.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // No tab stop of its own: Tab goes from control to control and the area follows the focus.
    scroll->setFocusPolicy(Qt::NoFocus);
    AppScrollBehavior::apply(scroll);
    scroll->setWidget(content);
    return scroll;
}

// Clicking a button then leaves the focus in the text field. Only buttons that are already
// descendants of the screen are reached, so call this once the screen is complete.
void AuthFields::focusButtonsByTabOnly(QWidget *screen)
{
    for (QAbstractButton *button : screen->findChildren<QAbstractButton *>())
        button->setFocusPolicy(Qt::TabFocus);
}

QWidget *AuthFields::centred(QWidget *card, int maximumWidth, QMargins margins)
{
    auto *content = new QWidget();
    card->setMaximumWidth(maximumWidth);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(margins);
    auto *row = new QHBoxLayout();
    row->addStretch(1);
    // The card takes nearly the whole width until it meets its maximum, and the side stretches
    // share the rest. With 952 available and a maximum of 400, each side gets 276.
    row->addWidget(card, 100);
    row->addStretch(1);
    column->addStretch();
    column->addLayout(row);
    column->addStretch();
    return content;
}
