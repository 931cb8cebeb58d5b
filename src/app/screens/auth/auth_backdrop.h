#pragma once
#include "app_export.h"

#include <QFrame>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

// The ground of the welcome and sign-up screens: the photograph scaled to cover, blurred lightly
// and shaded (the welcome screen's gradient to deep violet, or the sign-up screen's black veil),
// or, for the consumer edition, a dark colour with two blurred glowing circles.
// The blurred pictures are made once per size and cached; painting only draws them.
class KIV_APP_EXPORT AuthBackdrop : public QWidget {
    Q_OBJECT
public:
    enum class Shade { welcomeGradient, veil, glowingCircles };
    explicit AuthBackdrop(Shade shade, QWidget *parent = nullptr);

    // The strongly blurred backdrop that frosted cards show through, at this widget's size.
    const QPixmap &frosted();
    // How many times the pictures were made, over all backdrops.
    static int renderCount();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void ensureRendered();

    Shade m_shade;
    QPixmap m_scene;
    QPixmap m_frosted;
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
    QPixmap m_shadow;
};
