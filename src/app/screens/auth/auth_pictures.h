#pragma once
#include "app_export.h"

#include <QImage>

// The pictures of the sign-in screens, made once for any window size, on whichever thread asks
// first (the library prepares them off the UI thread once the window is on the screen):
// the welcome photograph softened, the same strongly blurred for frosted glass, and the logo
// at the sizes the screens draw it.
struct KIV_APP_EXPORT AuthPictures {
    QImage softPhoto;
    QImage frostedPhoto;
    QImage logo;

    // The logo's file, for a size larger than the prepared copy.
    static inline const QString logoFile = QStringLiteral(":/assets/images/lumeno_logo.png");

    static const AuthPictures &instance();
    // How many times pictures were blurred, in this process.
    static int blurCount();
    // Where `picture` (any size) covers `target`, centred and cropped: the part of it to draw.
    static QRectF coverSource(const QSize &picture, const QSizeF &target);
};
