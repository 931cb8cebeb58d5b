/*
 * Checks the translation table from two sides. The shared table from instance() must hold the key
 * lists below for the languages named with them, and its texts must be filled in, translated and
 * keep their placeholders. The last test instead loads a table of its own from a temporary folder
 * to see what broken files do. Key lists of the shared table are sorted before they are compared,
 * so their content matters and their order does not.
 */
#include <localization/localization_table.h>
#include <services/locale_store.h>

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

// The shipped table: which keys each language holds, and that translations stay usable.
class TestLocalizationTable : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void englishHoldsExactlyTheListedKeys();
    void languageKeySets_data();
    void languageKeySets();
    void translationsKeepPlaceholdersAndAreNotEmpty_data();
    void translationsKeepPlaceholdersAndAreNotEmpty();
    void unreadableFilesLeaveTheirLanguageEmpty();
};

namespace {

// The keys expected for both English and Italian. A key added to or removed from either table has
// to change here too, and a key listed twice counts twice, since sorting does not merge equal
// entries.
const QStringList listedKeys{
    "appleSignInUnavailable", "authCreateAccount", "authEmail", "authEnterUsernamePassword", "authFillAllFields",
    "authForgotPassword", "authForgotPasswordMessage", "authForgotPasswordSend", "authForgotPasswordSent", "authLogin",
    "authLogoutConfirm", "authPassword", "authSignUpTitle", "authUsername", "kivAgentInstructions",
    "kivAgentInstructionsBody", "kivAgentPromptCopied", "kivCancel", "kivConnectSubtitle", "kivConnectTitle",
    "kivCopied", "kivCopyAgentPrompt", "kivCopyInstructions", "kivCopyLocalPath", "kivCouldNotOpen", "kivCreate",
    "kivCustomDomainNote", "kivDelete", "kivDeleteConfirm", "kivDeleteItem", "kivDisconnectDrive",
    "kivDriveCredentials", "kivEmptyFolderHint", "kivExploreInApp", "kivFolderLabel", "kivFolderNameHint",
    "kivFreeSubdomain", "kivGenerate", "kivGenerateNewToken", "kivGenerateTokenBody", "kivGenerateTokenTitle",
    "kivHandToAgent", "kivHomeBreadcrumb", "kivItemsCount", "kivItemsCountOne", "kivLaunchAtLogin",
    "kivLaunchAtLoginOff", "kivLaunchAtLoginOn", "kivLoadSitesFailed", "kivLocalPathCopied", "kivMountAsDisk",
    "kivMountFailed", "kivMountNeedsRclone", "kivMountedLabel", "kivMove", "kivMoveSiteBody", "kivMoveSiteTitle",
    "kivNewFolder", "kivNoDomainYet", "kivNoFiles", "kivNoSites", "kivNoSitesBody", "kivOpen", "kivOpenFolder",
    "kivPickSite", "kivReadDriveFailed", "kivRefresh", "kivRemoteFolder", "kivRetry", "kivRuleDocsBody",
    "kivRuleDocsTitle", "kivRuleI18nBody", "kivRuleI18nTitle", "kivRuleKeysBody", "kivRuleKeysTitle",
    "kivRuleStaticBody", "kivRuleStaticTitle", "kivRulesTitle", "kivSaveChanges", "kivSecretToken",
    "kivSiteAddress", "kivSiteMoved", "kivStoragePlan", "kivSwitchSite", "kivTabConnect", "kivTabDrive",
    "kivTabSettings", "kivTokenGenerated", "kivTokenWarning", "kivUnmountAction", "kivUploadError", "kivUploadFile",
    "kivUsername", "kivVisitSite", "kivWebdavEndpoint", "setCancel", "settingsLogout", "signin", "signup",
    "welcomeDontHaveAccount", "welcomeTaglineBusiness", "welcomeTaglineConsumer"};

// These seven keys are taken out of the expected set for de, fr, es, pt, zh, ja and fi.
// Translating one of them there makes languageKeySets() fail until the lists are adjusted.
const QStringList englishAndItalianOnly{"authForgotPassword",     "authForgotPasswordMessage", "authForgotPasswordSend",
                                        "authForgotPasswordSent", "kivLaunchAtLogin",          "kivLaunchAtLoginOff",
                                        "kivLaunchAtLoginOn"};

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

// Placeholders ("{name}", "%1") and the code token of the i18n rule, which must survive verbatim.
QStringList placeholdersIn(const QString &text)
{
    // Braces match only around lower-case letters, and %1 is the only numbered argument looked
    // for. "{name}: %1" gives "%1" and "{name}", while "{Name}" or "%2" gives nothing.
    static const QRegularExpression pattern(QStringLiteral(R"(\{[a-z]+\}|%1|%_[A-Z]+%)"));
    QStringList found;
    for (auto it = pattern.globalMatch(text); it.hasNext();)
        found.append(it.next().captured());
    // Repeats are kept, so a placeholder used twice must appear twice in the translation. Sorting
    // lets a translation put them in another order.
    return sorted(found);
}

} // namespace

void TestLocalizationTable::englishHoldsExactlyTheListedKeys()
{
    const LocalizationTable &table = LocalizationTable::instance();
    QCOMPARE(sorted(table.keys(QStringLiteral("en"))), sorted(listedKeys));
    // A missing key and a text of only spaces both end as an empty string here, so both fail with
    // the key's name.
    for (const QString &key : listedKeys)
        QVERIFY2(!table.text(QStringLiteral("en"), key).value_or(QString()).trimmed().isEmpty(), qPrintable(key));
}

void TestLocalizationTable::languageKeySets_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QStringList>("expected");
    QStringList translatedEverywhere = listedKeys;
    for (const QString &key : englishAndItalianOnly)
        translatedEverywhere.removeAll(key);
    QTest::newRow("it") << "it" << listedKeys;
    for (const char *language : {"de", "fr", "es", "pt", "zh", "ja", "fi"})
        QTest::newRow(language) << QString::fromLatin1(language) << translatedEverywhere;
}

void TestLocalizationTable::languageKeySets()
{
    QFETCH(QString, language);
    QFETCH(QStringList, expected);
    QCOMPARE(sorted(LocalizationTable::instance().keys(language)), sorted(expected));
}

void TestLocalizationTable::translationsKeepPlaceholdersAndAreNotEmpty_data()
{
    QTest::addColumn<QString>("language");
    // English is the reference and is skipped, because comparing it with itself would trip the
    // check for untranslated text.
    for (const QString &language : LocaleStore::supportedLanguages())
        if (language != QLatin1String("en"))
            QTest::newRow(qPrintable(language)) << language;
}

void TestLocalizationTable::translationsKeepPlaceholdersAndAreNotEmpty()
{
    QFETCH(QString, language);
    const LocalizationTable &table = LocalizationTable::instance();
    // Walks only the keys the language has; whether some are missing is left to languageKeySets().
    for (const QString &key : table.keys(language)) {
        const QString english = table.text(QStringLiteral("en"), key).value_or(QString());
        const QString translated = table.text(language, key).value_or(QString());
        QVERIFY2(!translated.trimmed().isEmpty(), qPrintable(language + u' ' + key));
        // English texts under 12 characters may stay the same, as a word like "Email" can be right
        // in both languages. From 12 characters on, an identical text counts as untranslated.
        QVERIFY2(translated != english || english.size() < 12,
                 qPrintable(language + u' ' + key + QStringLiteral(" is left in English")));
        QCOMPARE(placeholdersIn(translated), placeholdersIn(english));
    }
}

void TestLocalizationTable::unreadableFilesLeaveTheirLanguageEmpty()
{
    QTemporaryDir folder;
    // QVERIFY leaves through a plain return, so the lambda must return void. The QFile is closed
    // as the lambda ends, which puts the content on disk before load() reads it.
    const auto write = [&](const char *name, const QByteArray &content) {
        QFile file(folder.filePath(QString::fromLatin1(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    };
    write("en.json", R"({"kivCancel": "Cancel"})");
    // Without its closing brace this is not valid JSON. The next file is valid JSON but an array,
    // and the fr one is an object with a number among its texts.
    write("it.json", R"({"kivCancel": "Annulla")");
    write("de.json", R"(["Abbrechen"])");
    write("fr.json", R"({"kivCancel": "Annuler", "kivCount": 3})");

    const LocalizationTable table = LocalizationTable::load(folder.path());
    QCOMPARE(table.text(QStringLiteral("en"), QStringLiteral("kivCancel")), QStringLiteral("Cancel"));
    QVERIFY(!table.hasLanguage(QStringLiteral("it")));
    QVERIFY(!table.hasLanguage(QStringLiteral("de")));
    QVERIFY(!table.hasLanguage(QStringLiteral("es"))); // no file at all
    // One unusable value costs only its own entry: kivCount with 3 is dropped and kivCancel stays.
    QCOMPARE(table.keys(QStringLiteral("fr")), QStringList{QStringLiteral("kivCancel")});
}

QTEST_GUILESS_MAIN(TestLocalizationTable)
#include "test_localization_table.moc"
