/*
 * Switches the app's locale and checks that Qt's own "Cancel" text follows, then switches back to
 * English. Each row names the translation file it relies on and is skipped where Qt's folder lacks
 * it.
 */
#include "support/test_env.h"

#include <localization/app_locale.h>
#include <localization/stock_translations.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QtTest>

// Qt's own texts (standard dialog buttons) follow the app's language.
class TestStockTranslations : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void followsTheAppLanguage_data();
    void followsTheAppLanguage();
};

namespace {
QString stockCancel()
{
    // translate() returns the source text when no translator has an entry, so "Cancel" is also the
    // result without a translation.
    return QCoreApplication::translate("QPlatformTheme", "Cancel");
}
} // namespace

void TestStockTranslations::followsTheAppLanguage_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("country");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("cancel");
    QTest::newRow("de") << "de" << "" << "qtbase_de.qm" << "Abbrechen";
    QTest::newRow("fi") << "fi" << "" << "qtbase_fi.qm" << "Peru";
    QTest::newRow("zh_TW") << "zh" << "TW" << "qtbase_zh_TW.qm" << "取消";
    // With no file for Portugal, pt with PT is expected to use the Brazilian one.
    QTest::newRow("pt_PT, only Brazil shipped") << "pt" << "PT" << "qtbase_pt_BR.qm" << "Cancelar";
}

void TestStockTranslations::followsTheAppLanguage()
{
    QFETCH(QString, language);
    QFETCH(QString, country);
    QFETCH(QString, file);
    QFETCH(QString, cancel);
    if (!QFileInfo::exists(StockTranslations::folder() + u'/' + file))
        QSKIP("Qt's translations are not installed here");

    TestEnv env;
    StockTranslations::followAppLocale();
    AppLocale::instance().setCurrent({language, country});
    QCOMPARE(stockCancel(), cancel);

    // Going back must also undo the earlier translation, and it leaves the shared locale in
    // English for the next row.
    AppLocale::instance().setCurrent({QStringLiteral("en"), QString()});
    QCOMPARE(stockCancel(), QStringLiteral("Cancel"));
}

QTEST_MAIN(TestStockTranslations)
#include "test_stock_translations.moc"
