#pragma once
#include "app_export.h"

#include <QImage>

// A soft blur (three box passes, close to a Gaussian) of radius `radius` pixels. Meant for
// pictures that are blurred once and cached, never for every paint.
KIV_APP_EXPORT QImage blurredImage(const QImage &source, int radius);
