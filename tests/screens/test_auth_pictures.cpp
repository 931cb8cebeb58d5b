#include "screens/auth/auth_backdrop.h"
#include "screens/auth/auth_pictures.h"
#include "support/screenshot.h"
#include "theme/lumeno_theme.h"

#include <QtTest>
#include <future>

// The sign-in screens' pictures: made once, whichever thread asks first (the library's loading
// thread prepares them while the window shows), and drawn to cover any window.
class TestAuthPictures : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void madeOnceFromAnyThread();
    void consumerCirclesMadeOncePerSize();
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

// The consumer edition's backdrop: glowing circles in the primary colour (upper left) and
// violet (lower right) on the dark ground, under a frosted card; blurred once per size.
void TestAuthPictures::consumerCirclesMadeOncePerSize()
{
    AuthBackdrop backdrop(AuthBackdrop::Shade::glowingCircles);
    backdrop.resize(1100, 760);
    auto *card = new FrostedCard(&backdrop, &backdrop);
    card->setGeometry(330, 150, 440, 460);
    backdrop.show();
    QVERIFY(QTest::qWaitForWindowExposed(&backdrop));
    const int renders = AuthBackdrop::renderCount();
    const QImage frame = backdrop.grab().toImage();
    QVERIFY(saveScreenshot(&backdrop, QStringLiteral("auth-consumer-backdrop")));
    backdrop.repaint();
    QCOMPARE(AuthBackdrop::renderCount(), renders);
    backdrop.resize(900, 700);
    backdrop.grab();
    QCOMPARE(AuthBackdrop::renderCount(), renders + 1);

    const QColor primary = LumenoTheme::current().colors.primary;
    const QColor upperLeft = frame.pixelColor(165, 114);
    const QColor centreOfGround = frame.pixelColor(550, 60);
    const auto distance = [](const QColor &a, const QColor &b) {
        return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue());
    };
    QVERIFY(distance(upperLeft, primary) < distance(centreOfGround, primary));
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
