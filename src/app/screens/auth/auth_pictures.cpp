#include "screens/auth/auth_pictures.h"

#include "common/blur.h"
#include "theme/auth_look.h"

#include <QImageReader>
#include <atomic>

namespace {

std::atomic<int> g_blurCount = 0;

// The backdrop is only ever seen blurred: a quarter of the photograph, which the JPEG decoder
// makes for a fraction of the work of a full decode, holds all the detail a light blur leaves.
constexpr int kPhotoDownscale = 4;
constexpr int kFrostedDownscale = 8;
// The logo is drawn at most 80 pixels high, 160 at twice the pixel density.
constexpr int kLogoHeight = 160;

QImage readPhoto(int downscale)
{
    QImageReader reader(QStringLiteral(":/assets/images/welcome_background.jpg"));
    const QSize full = reader.size();
    if (full.isValid())
        reader.setScaledSize((full / downscale).expandedTo(QSize(1, 1)));
    QImage photo = reader.read();
    if (photo.isNull()) {
        qWarning("Could not read the welcome photograph: %s", qUtf8Printable(reader.errorString()));
        photo = QImage(QSize(160, 100), QImage::Format_RGB32);
        photo.fill(AuthLook::darkGround());
    }
    return photo;
}

QImage readLogo()
{
    QImageReader reader(AuthPictures::logoFile);
    const QSize full = reader.size();
    if (full.isValid() && full.height() > kLogoHeight)
        reader.setScaledSize(full.scaled(QSize(full.width(), kLogoHeight), Qt::KeepAspectRatio));
    QImage logo = reader.read();
    if (logo.isNull())
        qWarning("Could not read the logo: %s", qUtf8Printable(reader.errorString()));
    return logo;
}

AuthPictures make()
{
    AuthPictures pictures;
    const QImage photo = readPhoto(kPhotoDownscale);
    pictures.softPhoto = blurredImage(photo, 3);
    const QSize small = (photo.size() * kPhotoDownscale / kFrostedDownscale).expandedTo(QSize(1, 1));
    pictures.frostedPhoto = blurredImage(photo.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), 6);
    g_blurCount += 2;
    pictures.logo = readLogo();
    return pictures;
}

} // namespace

const AuthPictures &AuthPictures::instance()
{
    static const AuthPictures pictures = make();
    return pictures;
}

int AuthPictures::blurCount()
{
    return g_blurCount;
}

QRectF AuthPictures::coverSource(const QSize &picture, const QSizeF &target)
{
    if (picture.isEmpty() || target.isEmpty())
        return QRectF(QPointF(0, 0), picture);
    const qreal scale = qMax(target.width() / picture.width(), target.height() / picture.height());
    const QSizeF seen = target / scale;
    return QRectF(QPointF((picture.width() - seen.width()) / 2, (picture.height() - seen.height()) / 2), seen);
}
