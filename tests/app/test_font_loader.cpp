#include "theme/font_loader.h"
#include "theme/lumeno_theme.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QtTest>
#include <future>

// The bundled typefaces as the library's loading thread prepares them: the system's font
// set-up and the typefaces loaded from other threads while the UI thread asks for them too,
// loaded once, and then in use on the UI thread.
class TestFontLoader : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void loadedOnceFromAnyThread();
};

void TestFontLoader::loadedOnceFromAnyThread()
{
    auto early = std::async(std::launch::async, [] { FontLoader::prepareSystemFonts(); });
    early.get();
    std::vector<std::future<void>> loaders;
    for (int i = 0; i < 3; ++i)
        loaders.push_back(std::async(std::launch::async, [] { FontLoader::ensureLoaded(); }));
    FontLoader::ensureLoaded();
    for (std::future<void> &loader : loaders)
        loader.get();

    QCOMPARE(LumenoTheme::bodyFont(), QStringLiteral("Outfit"));
    const QStringList styles = QFontDatabase::styles(QStringLiteral("Outfit"));
    QCOMPARE(QSet<QString>(styles.cbegin(), styles.cend()).size(), styles.size()); // each weight once
    QFont bold(QStringLiteral("Outfit"));
    bold.setWeight(QFont::Bold);
    bold.setPixelSize(18);
    QCOMPARE(QFontInfo(bold).family(), QStringLiteral("Outfit"));
    QCOMPARE(QFontInfo(bold).weight(), int(QFont::Bold));
}

QTEST_MAIN(TestFontLoader)
#include "test_font_loader.moc"
