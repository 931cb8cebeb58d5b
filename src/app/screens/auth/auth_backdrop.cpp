/*
 * Paints a backdrop of blurred circles or a shaded photograph, and rounded cards that show a
 * frosted piece of the same scene. AuthBackdrop::paintScene draws both the plain and the frosted
 * form: its paintEvent asks for the plain one, and FrostedCard reaches the frosted one through
 * drawFrosted. Circles and card shadows are blurred at a quarter of the size and kept until the
 * widget's size changes, so an ordinary repaint only scales them.
 */
#include "screens/auth/auth_backdrop.h"

#include "common/blur.h"
#include "screens/auth/auth_pictures.h"
#include "theme/auth_look.h"
#include "theme/lumeno_theme.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr qreal kCardRadius = 28;
// The shadow is a soft blob: made at a quarter of the card's size and drawn scaled up.
constexpr int kShadowScale = 4;
// Counts how often circles were built, over all backdrops together.
int g_renderCount = 0;

// Two glowing circles on the dark ground, blurred, at `small` (a quarter of the backdrop).
QImage glowingCircles(const QSize &small)
{
    QImage image(small, QImage::Format_ARGB32_Premultiplied);
    image.fill(AuthLook::darkGround());
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // A 1200 by 800 backdrop gives a 300 by 200 image, so the radius is 300 * 0.28 = 84 and the
    // blur below is 42.
    const qreal r = qMax(small.width(), small.height()) * 0.28;
    p.setBrush(LumenoTheme::current().colors.primary);
    p.drawEllipse(QPointF(small.width() * 0.15, small.height() * 0.15), r, r);
    p.setBrush(AuthLook::violetGlow());
    p.drawEllipse(QPointF(small.width() * 0.85, small.height() * 0.85), r, r);
    p.end();
    return blurredImage(image, int(r / 2));
}

} // namespace

AuthBackdrop::AuthBackdrop(Shade shade, QWidget *parent) : QWidget(parent), m_shade(shade)
{
    // Qt does not clear the background before painting, so paintScene has to cover the whole
    // widget.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

int AuthBackdrop::renderCount()
{
    return g_renderCount + AuthPictures::blurCount();
}

void AuthBackdrop::ensureCircles()
{
    // Only a new, non-empty size rebuilds the pixmaps.
    if (m_circlesSize == size() || size().isEmpty())
        return;
    ++g_renderCount;
    m_circlesSize = size();
    // A width of 1 divided by 4 rounds to 0, and a null image cannot be painted on; hence the
    // minimum of one pixel.
    const QImage circles = glowingCircles((size() / 4).expandedTo(QSize(1, 1)));
    m_circles = QPixmap::fromImage(circles);
    // The frosted copy blurs the already blurred circles once more.
    m_frostedCircles = QPixmap::fromImage(blurredImage(circles, 9));
}

// The photograph covers the widget (centred, cropped), drawn scaled from its small blurred
// copy, under the shade; the circles are drawn scaled from theirs.
void AuthBackdrop::paintScene(QPainter &painter, bool frosted)
{
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF whole(rect());
    if (m_shade == Shade::glowingCircles) {
        ensureCircles();
        const QPixmap &circles = frosted ? m_frostedCircles : m_circles;
        painter.drawPixmap(whole, circles, QRectF(circles.rect()));
        return;
    }
    const AuthPictures &pictures = AuthPictures::instance();
    const QImage &photo = frosted ? pictures.frostedPhoto : pictures.softPhoto;
    painter.drawImage(whole, photo, AuthPictures::coverSource(photo.size(), whole.size()));
    if (m_shade == Shade::welcomeGradient) {
        QLinearGradient shade(0, 0, 0, height());
        shade.setColorAt(0, AuthLook::topShade());
        shade.setColorAt(1, AuthLook::bottomShade());
        painter.fillRect(whole, shade);
    } else {
        painter.fillRect(whole, AuthLook::veil());
    }
}

void AuthBackdrop::drawFrosted(QPainter &painter, const QRect &area)
{
    painter.save();
    // For a card at (100, 60) this moves the backdrop's point (100, 60) to the card's own origin,
    // so the scene lines up behind the glass.
    painter.translate(-area.topLeft());
    // Set after the translation, since `area` is in backdrop coordinates. Intersecting keeps the
    // caller's rounded clip; replacing it would fill the corners.
    painter.setClipRect(area, Qt::IntersectClip);
    paintScene(painter, true);
    painter.restore();
}

void AuthBackdrop::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    p.setClipRegion(event->region());
    paintScene(p, false);
}

FrostedCard::FrostedCard(AuthBackdrop *backdrop, QWidget *parent) : QFrame(parent), m_backdrop(backdrop)
{
    // Keeps the corners and the shadow margin see-through around the glass.
    setAttribute(Qt::WA_TranslucentBackground);
}

void FrostedCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF glass = QRectF(rect()).adjusted(kShadowMargin, kShadowMargin, -kShadowMargin, -kShadowMargin);

    if (m_shadowSize != size()) {
        m_shadowSize = size();
        QImage shadow((size() / kShadowScale).expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
        shadow.fill(Qt::transparent);
        QPainter s(&shadow);
        s.setRenderHint(QPainter::Antialiasing);
        s.setPen(Qt::NoPen);
        s.setBrush(QColor(0, 0, 0, 110));
        // Lets the shadow be drawn in widget coordinates: a card 400 wide has an image 100 wide
        // and a scale of 0.25.
        s.scale(qreal(shadow.width()) / width(), qreal(shadow.height()) / height());
        s.drawRoundedRect(glass.translated(0, 6), kCardRadius, kCardRadius);
        s.end();
        // The blur shrinks with the image: 12 widget pixels are 12 / 4 = 3 here.
        m_shadow = QPixmap::fromImage(blurredImage(shadow, 12 / kShadowScale));
    }
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawPixmap(QRectF(rect()), m_shadow, QRectF(m_shadow.rect()));
    p.restore();

    QPainterPath shape;
    shape.addRoundedRect(glass, kCardRadius, kCardRadius);
    p.save();
    p.setClipPath(shape);
    // The mapping below needs a shared window. Without one, or without a backdrop, the card shows
    // just its shadow, fill and border.
    if (m_backdrop && m_backdrop->window() == window()) {
        // Through the shared window, not the screen: a screen position asks the display server.
        const QPoint offset = m_backdrop->mapFrom(window(), mapTo(window(), QPoint(0, 0)));
        m_backdrop->drawFrosted(p, QRect(offset, size()));
    }
    p.fillRect(rect(), AuthLook::glassFill()); // inside the clip: the glass's shape
    p.restore();
    // Drawn after the clip is lifted, which would otherwise cut off the outer half of the line.
    p.setPen(QPen(AuthLook::glassBorder(), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape);
}
