#include "screens/auth/auth_backdrop.h"

#include "common/blur.h"
#include "theme/auth_look.h"
#include "theme/lumeno_theme.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr qreal kCardRadius = 28;
int g_renderCount = 0;

const QImage &backgroundPhoto()
{
    static const QImage photo(QStringLiteral(":/assets/images/welcome_background.jpg"));
    return photo;
}

// The photograph scaled to cover `size` (centred, cropped), then blurred. The blur runs on a
// smaller copy: as soft, and far cheaper.
QImage coverBlurred(const QSize &size, int downscale, int radius)
{
    const QSize small = (size / downscale).expandedTo(QSize(1, 1));
    const QImage scaled = backgroundPhoto().scaled(small, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    const QImage cropped =
        scaled.copy((scaled.width() - small.width()) / 2, (scaled.height() - small.height()) / 2, small.width(), small.height());
    return blurredImage(cropped, radius).scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QImage glowingCircles(const QSize &size)
{
    const QSize small = (size / 4).expandedTo(QSize(1, 1));
    QImage image(small, QImage::Format_ARGB32_Premultiplied);
    image.fill(AuthLook::darkGround());
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const qreal r = qMax(small.width(), small.height()) * 0.28;
    p.setBrush(LumenoTheme::current().colors.primary);
    p.drawEllipse(QPointF(small.width() * 0.15, small.height() * 0.15), r, r);
    p.setBrush(AuthLook::violetGlow());
    p.drawEllipse(QPointF(small.width() * 0.85, small.height() * 0.85), r, r);
    p.end();
    return blurredImage(image, int(r / 2)).scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace

AuthBackdrop::AuthBackdrop(Shade shade, QWidget *parent) : QWidget(parent), m_shade(shade)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

int AuthBackdrop::renderCount()
{
    return g_renderCount;
}

void AuthBackdrop::ensureRendered()
{
    if (m_scene.size() == size() || size().isEmpty())
        return;
    ++g_renderCount;
    QImage scene = m_shade == Shade::glowingCircles ? glowingCircles(size()) : coverBlurred(size(), 2, 3);
    QPainter p(&scene);
    if (m_shade == Shade::welcomeGradient) {
        QLinearGradient shade(0, 0, 0, height());
        shade.setColorAt(0, AuthLook::topShade());
        shade.setColorAt(1, AuthLook::bottomShade());
        p.fillRect(scene.rect(), shade);
    } else if (m_shade == Shade::veil) {
        p.fillRect(scene.rect(), AuthLook::veil());
    }
    p.end();
    m_scene = QPixmap::fromImage(scene);
    m_frosted = QPixmap::fromImage(blurredImage(scene.scaled(size() / 4), 9).scaled(size(), Qt::IgnoreAspectRatio,
                                                                                       Qt::SmoothTransformation));
}

const QPixmap &AuthBackdrop::frosted()
{
    ensureRendered();
    return m_frosted;
}

void AuthBackdrop::paintEvent(QPaintEvent *event)
{
    ensureRendered();
    QPainter p(this);
    p.drawPixmap(event->rect(), m_scene, event->rect());
}

FrostedCard::FrostedCard(AuthBackdrop *backdrop, QWidget *parent) : QFrame(parent), m_backdrop(backdrop)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

void FrostedCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF glass = QRectF(rect()).adjusted(kShadowMargin, kShadowMargin, -kShadowMargin, -kShadowMargin);

    if (m_shadow.size() != size()) {
        QImage shadow(size(), QImage::Format_ARGB32_Premultiplied);
        shadow.fill(Qt::transparent);
        QPainter s(&shadow);
        s.setRenderHint(QPainter::Antialiasing);
        s.setPen(Qt::NoPen);
        s.setBrush(QColor(0, 0, 0, 110));
        s.drawRoundedRect(glass.translated(0, 6), kCardRadius, kCardRadius);
        s.end();
        m_shadow = QPixmap::fromImage(blurredImage(shadow, 12));
    }
    p.drawPixmap(0, 0, m_shadow);

    QPainterPath shape;
    shape.addRoundedRect(glass, kCardRadius, kCardRadius);
    p.save();
    p.setClipPath(shape);
    if (m_backdrop) {
        const QPoint offset = m_backdrop->mapFromGlobal(mapToGlobal(QPoint(0, 0)));
        const QPixmap &frosted = m_backdrop->frosted();
        p.drawPixmap(QPointF(0, 0), frosted, QRectF(offset, size()));
    }
    p.fillPath(shape, AuthLook::glassFill());
    p.restore();
    p.setPen(QPen(AuthLook::glassBorder(), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape);
}
