#pragma once
#include "app_export.h"

#include <QFrame>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

class QPainter;

// The ground of the welcome and sign-up screens: the photograph scaled to cover, blurred lightly
// and shaded (the welcome screen's gradient to deep violet, or the sign-up screen's black veil),
// or, for the consumer edition, a dark colour with two blurred glowing circles.
// The blurred pictures are made once, small (AuthPictures; the circles once per size), and
// painting only draws them scaled.
class KIV_APP_EXPORT AuthBackdrop : public QWidget {
    Q_OBJECT
public:
    enum class Shade { welcomeGradient, veil, glowingCircles };
    explicit AuthBackdrop(Shade shade, QWidget *parent = nullptr);

    // Draws `area` (in this widget's coordinates) of the strongly blurred backdrop that frosted
    // cards show through, with its top-left corner at the painter's origin.
    void drawFrosted(QPainter &painter, const QRect &area);
    // How many times pictures were blurred, over all backdrops.
    static int renderCount();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void ensureCircles();
    void paintScene(QPainter &painter, bool frosted);

    Shade m_shade;
    QSize m_circlesSize;
    QPixmap m_circles;
    QPixmap m_frostedCircles;
};

// A card of frosted glass over an AuthBackdrop: the backdrop blurred behind a faint white fill
// and border, with a soft shadow around it (drawn in the card's outer margin).
class KIV_APP_EXPORT FrostedCard : public QFrame {
    Q_OBJECT
public:
    static constexpr int kShadowMargin = 18;
    FrostedCard(AuthBackdrop *backdrop, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<AuthBackdrop> m_backdrop;
    QSize m_shadowSize;
    QPixmap m_shadow;
};
