#include "screens/auth/auth_backdrop.h"
#include "screens/auth/auth_pictures.h"

#include <QtTest>
#include <future>

// The sign-in screens' pictures: made once, whichever thread asks first (the library's loading
// thread prepares them while the window shows), and drawn to cover any window.
class TestAuthPictures : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void madeOnceFromAnyThread();
    void coverSourceCentresAndCrops_data();
    void coverSourceCentresAndCrops();
};

void TestAuthPictures::madeOnceFromAnyThread()
{
    QCOMPARE(AuthPictures::blurCount(), 0);
    std::vector<std::future<const AuthPictures *>> askers;
    for (int i = 0; i < 4; ++i)
        askers.push_back(std::async(std::launch::async, [] { return &AuthPictures::instance(); }));
    const AuthPictures &here = AuthPictures::instance();
    for (std::future<const AuthPictures *> &asker : askers)
        QCOMPARE(asker.get(), &here);
    QCOMPARE(AuthPictures::blurCount(), 2);

    QVERIFY(!here.softPhoto.isNull());
    QVERIFY(!here.frostedPhoto.isNull());
    QVERIFY(here.frostedPhoto.width() < here.softPhoto.width());
    // The logo is kept at the largest size the screens draw it (80 high, twice the density),
    // not at the file's own.
    QCOMPARE(here.logo.height(), 160);

    // Backdrops of any size and shade draw from them without blurring anything again.
    for (AuthBackdrop::Shade shade : {AuthBackdrop::Shade::welcomeGradient, AuthBackdrop::Shade::veil}) {
        AuthBackdrop backdrop(shade);
        for (const QSize &size : {QSize(1100, 760), QSize(720, 520), QSize(2560, 1440)}) {
            backdrop.resize(size);
            QImage frame(size, QImage::Format_ARGB32_Premultiplied);
            backdrop.render(&frame);
        }
    }
    QCOMPARE(AuthPictures::blurCount(), 2);
}

void TestAuthPictures::coverSourceCentresAndCrops_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QSizeF>("target");
    QTest::addColumn<QRectF>("source");
    QTest::newRow("same shape: all of it") << QSize(400, 250) << QSizeF(800, 500) << QRectF(0, 0, 400, 250);
    QTest::newRow("taller target: sides cropped") << QSize(400, 250) << QSizeF(500, 500) << QRectF(75, 0, 250, 250);
    QTest::newRow("wider target: top and bottom cropped") << QSize(400, 250) << QSizeF(800, 250) << QRectF(0, 62.5, 400, 125);
    QTest::newRow("smaller target") << QSize(400, 250) << QSizeF(200, 200) << QRectF(75, 0, 250, 250);
    QTest::newRow("empty target: all of it") << QSize(400, 250) << QSizeF(0, 0) << QRectF(0, 0, 400, 250);
}

void TestAuthPictures::coverSourceCentresAndCrops()
{
    QFETCH(QSize, picture);
    QFETCH(QSizeF, target);
    QFETCH(QRectF, source);
    QCOMPARE(AuthPictures::coverSource(picture, target), source);
}

QTEST_MAIN(TestAuthPictures)
#include "test_auth_pictures.moc"
