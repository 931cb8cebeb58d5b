/*
 * Checks how a user's country is worked out from settings, location and system locales, first the
 * two text helpers and then the whole resolver. Table rows feed each check, with describe()
 * turning an optional result into text that can be compared. The resolver's rows replace the
 * machine's locales through SystemLocales::setForTest, and cleanup() takes the replacement away
 * again, which the last test needs because it reads the real system.
 */
#include "support/await_task.h"
#include "support/scoped_env.h"

#include <utils/country_resolver.h>

#include <QTest>

namespace {

// A null pointer stands for no value at all, so a row can tell a setting that is missing from one
// that is blank, opt("").
std::optional<QString> opt(const char *text)
{
    return text ? std::optional<QString>(QString::fromUtf8(text)) : std::nullopt;
}

// The quotes keep spaces visible and set an empty text, '', apart from no value.
QString describe(const std::optional<QString> &text)
{
    return text ? QStringLiteral("'%1'").arg(*text) : QStringLiteral("<none>");
}

} // namespace

class TestCountryResolver : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this after every row of a table as well as after every plain test, so no row
    // inherits the locales of the one before.
    void cleanup() { SystemLocales::setForTest(std::nullopt); }

    void asCountryCode_data()
    {
        QTest::addColumn<std::optional<QString>>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("none") << opt(nullptr) << "<none>";
        QTest::newRow("blank") << opt("  ") << "<none>";
        QTest::newRow("de") << opt("de") << "'DE'";
        QTest::newRow("spaces around") << opt(" it ") << "'IT'";
        QTest::newRow("three letters") << opt("DEU") << "<none>";
        // Length decides here, not the kind of character: two digits pass, while the three letters
        // of "DEU" do not.
        QTest::newRow("digits count") << opt("12") << "'12'";
    }

    void asCountryCode()
    {
        QFETCH(std::optional<QString>, text);
        QFETCH(QString, expected);
        QCOMPARE(describe(detail::_asCountryCode(text)), expected);
    }

    void countryFromLocaleString_data()
    {
        QTest::addColumn<std::optional<QString>>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("none") << opt(nullptr) << "<none>";
        QTest::newRow("blank") << opt(" ") << "<none>";
        QTest::newRow("en-US") << opt("en-US") << "'US'";
        QTest::newRow("en") << opt("en") << "<none>";
        QTest::newRow("fr_CA") << opt("fr_CA") << "'CA'";
        QTest::newRow("last underscore") << opt("zh_Hans_CN") << "'CN'";
        // An underscore is preferred to a dash as the place to cut, and the last underscore
        // counts: "sr_Latn-RS" leaves "Latn-RS", which is no country code yet.
        QTest::newRow("underscore before dash") << opt("sr_Latn-RS") << "'Latn-RS'";
        QTest::newRow("not trimmed") << opt("en_ US") << "' US'";
    }

    void countryFromLocaleString()
    {
        QFETCH(std::optional<QString>, text);
        QFETCH(QString, expected);
        QCOMPARE(describe(detail::_countryFromLocaleString(text)), expected);
    }

    void resolveUserCountry_data()
    {
        QTest::addColumn<std::optional<QString>>("settingsCountry");
        QTest::addColumn<std::optional<QString>>("settingsLocale");
        QTest::addColumn<std::optional<QString>>("locationCountry");
        QTest::addColumn<QStringList>("preferred");
        QTest::addColumn<QString>("currentRegion");
        QTest::addColumn<QString>("localeName");
        QTest::addColumn<QString>("expected");

        // Rows decided by an early source still carry usable later ones, each with a different
        // country. In the first row the candidates are DE, CA, ES, FR, BE and NL, so a wrong order
        // of sources shows in the result.
        const QStringList frFr{"fr-FR"};
        QTest::newRow("settings' country") << opt("de") << opt("fr_CA") << opt("ES") << frFr << "BE" << "nl_NL" << "DE";
        // "DEU" has three letters and is passed over. The location comes next, ahead of the
        // settings' locale, and " es " is trimmed and raised to "ES".
        QTest::newRow("location's country") << opt("DEU") << opt("fr_CA") << opt(" es ") << frFr << "BE" << "nl_NL" << "ES";
        QTest::newRow("settings' locale") << opt("DEU") << opt("fr_CA") << opt(nullptr) << frFr << "BE" << "nl_NL" << "CA";
        QTest::newRow("settings' locale with dash") << opt(nullptr) << opt("en-US") << opt(nullptr) << frFr << "" << "" << "US";
        // "en" names no region, so the search moves on to the preferred locales instead of
        // stopping at a setting that is present.
        QTest::newRow("settings' locale bare") << opt(nullptr) << opt("en") << opt(nullptr) << frFr << "" << "" << "FR";
        QTest::newRow("preferred locales in order")
            << opt(nullptr) << opt(nullptr) << opt(nullptr) << QStringList{"en", "de-AT", "fr-FR"} << "BE" << "nl_NL"
            << "AT";
        // The script in "zh-Hans" must not be taken for a region; the second entry supplies "TW".
        QTest::newRow("preferred locale with a script")
            << opt(nullptr) << opt(nullptr) << opt(nullptr) << QStringList{"zh-Hans", "zh-Hant-TW"} << "BE" << "" << "TW";
        // "419" is a region of three digits and so no country code; the current region "be"
        // decides, in capitals.
        QTest::newRow("numeric region skipped")
            << opt(nullptr) << opt(nullptr) << opt(nullptr) << QStringList{"es-419"} << "be" << "" << "BE";
        QTest::newRow("current locale's region")
            << opt(nullptr) << opt(nullptr) << opt(nullptr) << QStringList{"en"} << "be" << "nl_NL" << "BE";
        QTest::newRow("locale name") << opt(" ") << opt("  ") << opt("") << QStringList{"en"} << "" << "nl_NL" << "NL";
        // Each source is filled but for the region, and none holds a country: "x" is too short and
        // "C" has no region part. What remains is the fixed default, IT.
        QTest::newRow("nothing usable") << opt("DEU") << opt("en") << opt("x") << QStringList{"en", "pt"} << "" << "C"
                                        << "IT";
    }

    void resolveUserCountry()
    {
        QFETCH(std::optional<QString>, settingsCountry);
        QFETCH(std::optional<QString>, settingsLocale);
        QFETCH(std::optional<QString>, locationCountry);
        QFETCH(QStringList, preferred);
        QFETCH(QString, currentRegion);
        QFETCH(QString, localeName);
        QFETCH(QString, expected);
        SystemLocales::setForTest(SystemLocales{preferred, currentRegion, localeName});
        FeedSettings settings;
        settings.country = settingsCountry;
        settings.locale = settingsLocale;
        // The leading :: is needed: inside this class the plain name means the test slot, which
        // hides the function under test.
        QCOMPARE(awaitTask(::resolveUserCountry(settings, locationCountry)), expected);
    }

    void systemLocalesComeFromTheSystem()
    {
        // The environment's name loses its codeset and modifier.
        QString name;
        {
            // LC_ALL outranks LC_MESSAGES and LANG, so the machine's own settings cannot change
            // the result. The inner block limits the override to this one read.
            const ScopedEnv localeGuard("LC_ALL", "pt_BR.UTF-8@euro");
            name = SystemLocales::read().localeName;
        }
        QCOMPARE(name, QStringLiteral("pt_BR"));
        // The list depends on the machine, so its content cannot be compared.
        QVERIFY(!SystemLocales::read().preferred.isEmpty());
    }
};

// Q_OBJECT stands in a .cpp here, so moc's output has to be included below, after the class.
QTEST_GUILESS_MAIN(TestCountryResolver)
#include "test_country_resolver.moc"
