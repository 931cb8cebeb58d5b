/*
 * Checks the text that AgentPrompt builds for a connected agent, first in its raw tables and then
 * as finished prompts. The table tests pin the layout the translations must share: where the
 * sections start, how many lines they take and which placeholder ends which line. The build tests
 * then use the same line positions to find the filled-in values in every language, while the
 * English tests compare the wording itself. All of it leans on the file-level lists of languages
 * and placeholders. The default endpoint in BuildSettings is shared state, set before each test
 * and put back after it.
 */
#include <build_settings_values.h>
#include <services/agent_prompt.h>

#include <QRegularExpression>
#include <QtTest>

namespace {

// These codes make the rows of the per-language tests and are compared with the keys of five
// tables. A language added to the tables has to be added here as well, or the key comparison
// fails.
const QStringList languages{"en", "it", "de", "fr", "es", "pt", "zh", "ja", "fi"};
// The order matters: leftPlaceholders reports its finds in this order and the tests compare whole
// lists. The endpoint's entry is a constant taken from AgentPrompt, so the test follows whatever
// text that marker has.
const QStringList placeholders{"{title}", "{site}", "{path}", "{username}", "{token}", "{tokenNote}",
                               "{localPath}", AgentPrompt::endpointMarker};
const QString endpoint = QStringLiteral("http://drive.example.test:8080/dav/");

// The three parts joined again give the whole text, provided both headings are there and in order.
struct Sections {
    QString beforeOne, one, rest;
};

// True when "## 1." and then "## 2." each stand exactly once in the text.
bool hasSectionsOneAndTwo(const QString &text)
{
    // Counting guards against a heading that a filled-in value or a section brought in twice. The
    // order check is what makes the middle length in splitSections, two minus one, positive.
    return text.count(QLatin1String("## 1.")) == 1 && text.count(QLatin1String("## 2.")) == 1
        && text.indexOf(QLatin1String("## 1.")) < text.indexOf(QLatin1String("## 2."));
}

// Expects a text that hasSectionsOneAndTwo has accepted. A missing heading gives the index -1, and
// the cuts would then mean nothing.
Sections splitSections(const QString &text)
{
    const qsizetype one = text.indexOf(QLatin1String("## 1."));
    const qsizetype two = text.indexOf(QLatin1String("## 2."));
    return {text.left(one), text.mid(one, two - one), text.mid(two)};
}

// Names each placeholder once however often it stands in the text, so a repeated one has to be
// counted separately. "{token}" does not match inside "{tokenNote}", because the closing brace is
// part of the search.
QStringList leftPlaceholders(const QString &text)
{
    QStringList left;
    for (const QString &p : placeholders)
        if (text.contains(p))
            left << p;
    return left;
}

} // namespace

class TestAgentPrompt : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this before every test function and every data row, so each starts from the
    // same known endpoint.
    void init() { BuildSettings::current().defaultWebdavEndpoint = endpoint; }
    // Runs after a failed test too, so an endpoint changed inside one test does not reach the
    // next.
    void cleanup() { BuildSettings::current() = BuildSettings::compiled(); }

    void everyTableHoldsTheNineLanguages()
    {
        // Tables are visited by address, so one loop covers all five without copying them.
        for (const AgentPrompt::Table *table :
             {&AgentPrompt::templates(), &AgentPrompt::localFolderSections(), &AgentPrompt::missingTokenMarkers(),
              &AgentPrompt::tokenNotes(), &AgentPrompt::missingTokenNotes()}) {
            // Both lists are sorted copies, so the order of a table's keys does not matter.
            // Equality fails for an extra language as well as for a missing one.
            QStringList codes = table->keys();
            QStringList expected = languages;
            codes.sort();
            expected.sort();
            QCOMPARE(codes, expected);
        }
    }

    void textsKeepTheirShape_data()
    {
        QTest::addColumn<QString>("lang");
        // The row carries the language code as its name, so a failure tells which translation
        // broke.
        for (const QString &lang : languages)
            QTest::newRow(qPrintable(lang)) << lang;
    }

    // The builder relies on where each placeholder stands; a translation must keep it.
    void textsKeepTheirShape()
    {
        QFETCH(QString, lang);
        // A language missing from the table would give an empty text, which already fails the next
        // check.
        const QString text = AgentPrompt::templates().value(lang);
        QVERIFY(text.endsWith(u'\n'));
        // The last character is a line break, so 31 breaks mean 31 full lines. The build tests
        // count on this number.
        QCOMPARE(text.count(u'\n'), 31);
        // A heading must open a line: it stands either after a line break or at the very start.
        // The "# " title can't be satisfied by a "## " heading, since the character after the
        // break has to be followed by a space.
        for (const QString &heading : {"# ", "## 3.", "## 4.", "## 5.", "## 6."})
            QVERIFY2(text.contains(u'\n' + heading) || text.startsWith(heading), qPrintable(heading));

        QVERIFY(hasSectionsOneAndTwo(text));
        const Sections s = splitSections(text);
        QVERIFY(s.beforeOne.contains("{title}"));
        QCOMPARE(leftPlaceholders(s.beforeOne), QStringList{"{title}"});
        QCOMPARE(leftPlaceholders(s.rest), QStringList{"{site}"});
        // leftPlaceholders names {site} once, so the count is checked here. The two places are the
        // link to the docs and the link to the admin panel, both looked for in the built prompt.
        QCOMPARE(s.rest.count("{site}"), 2);

        const QStringList one = s.one.split(u'\n');
        QCOMPARE(one.size(), 9); // eight lines and what follows the last line break
        QVERIFY(one[0].startsWith("## 1."));
        // The endpoint follows either an ASCII colon with a space or a full-width colon without
        // one, so both ways of writing a label are accepted.
        QVERIFY(one[1].startsWith("- ")
                && (one[1].endsWith(": " + AgentPrompt::endpointMarker) || one[1].endsWith("：" + AgentPrompt::endpointMarker)));
        // Each value has to be the last thing on its line, because buildForEveryLanguage finds the
        // filled-in values with endsWith at these same indexes.
        QVERIFY(one[2].startsWith("- ") && one[2].endsWith("{path}"));
        QVERIFY(one[3].startsWith("- ") && one[3].endsWith("{username}"));
        QVERIFY(one[4].startsWith("- ") && one[4].endsWith("{token}"));
        QCOMPARE(one[5], QString());
        QCOMPARE(one[6], "{tokenNote}");
        QCOMPARE(one[7], QString());
        QCOMPARE(one[8], QString());

        const QString section = AgentPrompt::localFolderSections().value(lang);
        QVERIFY(section.startsWith("## 1."));
        QVERIFY(section.endsWith("\n\n"));
        // Four breaks are the heading, the path line, one line of text and an empty line. This
        // section takes the place of the eight lines of section one, so a local prompt has 31 - 8
        // + 4 = 27 breaks.
        QCOMPARE(section.count(u'\n'), 4);
        QCOMPARE(leftPlaceholders(section), QStringList{"{localPath}"});
        // A second "## 2." here would make the finished prompt fail hasSectionsOneAndTwo.
        QVERIFY(!section.contains("## 2."));

        for (const AgentPrompt::Table *table :
             {&AgentPrompt::missingTokenMarkers(), &AgentPrompt::tokenNotes(), &AgentPrompt::missingTokenNotes()}) {
            // These texts are put into a single line of the template. A line break in one would
            // shift every later line, and a brace could look like a placeholder still to be
            // filled.
            const QString note = table->value(lang);
            QVERIFY(!note.isEmpty());
            QVERIFY(!note.contains(u'\n'));
            QVERIFY(!note.contains(u'{'));
        }
    }

    void buildForEveryLanguage_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("localPath");
        QTest::addColumn<QString>("token");
        for (const QString &lang : languages) {
            // Three rows for each language cover the three forms of section one: with a token,
            // without one, and with a local folder. The folder name holds a space, which has to
            // come through unchanged.
            QTest::addRow("%s token", qPrintable(lang)) << lang << QString() << "tok-9f8e7d";
            QTest::addRow("%s no token", qPrintable(lang)) << lang << QString() << QString();
            QTest::addRow("%s local folder", qPrintable(lang)) << lang << "/Users/ann/Lumeno Kiv/shop" << QString();
        }
    }

    void buildForEveryLanguage()
    {
        QFETCH(QString, lang);
        QFETCH(QString, localPath);
        QFETCH(QString, token);
        AgentPrompt::Options options;
        // An option is set only when the row has a value, so the other rows run with the option's
        // default. Empty values passed on purpose have tests of their own below.
        if (!localPath.isEmpty())
            options.localPath = localPath;
        if (!token.isEmpty())
            options.token = token;
        const QString prompt = AgentPrompt::build("shop.example.test", lang, "sites/shop.example.test/",
                                                  "Ann's Shop", "shop.example.test", options);

        // Every placeholder must be gone whichever form was built, including those that stood in
        // the part a local folder replaces.
        QCOMPARE(leftPlaceholders(prompt), QStringList());
        QCOMPARE(prompt.count(u'\n'), localPath.isEmpty() ? 31 : 27);
        QVERIFY(hasSectionsOneAndTwo(prompt));
        const Sections s = splitSections(prompt);
        // The title goes into the heading and into the first sentence. Its apostrophe has to
        // arrive unescaped.
        QCOMPARE(s.beforeOne.count("Ann's Shop"), 2);
        QVERIFY(s.rest.contains("https://shop.example.test/lumeno/"));
        QVERIFY(s.rest.contains("https://shop.example.test/admin/"));
        for (const QString &heading : {"\n## 3.", "\n## 4.", "\n## 5.", "\n## 6."})
            QVERIFY2(s.rest.contains(heading), qPrintable(heading));

        if (!localPath.isEmpty()) {
            // Comparing the whole section shows that nothing of the drive instructions stays
            // behind or is added around the local text.
            QCOMPARE(s.one, AgentPrompt::localFolderSections().value(lang).replace("{localPath}", localPath));
            // Local rows carry no token, so the missing-token texts are what would show up if the
            // drive section were still built.
            for (const QString &gone : {endpoint, QString("sites/shop.example.test/"),
                                        AgentPrompt::missingTokenMarkers().value(lang),
                                        AgentPrompt::missingTokenNotes().value(lang)})
                QVERIFY2(!prompt.contains(gone), qPrintable(gone));
            // The checks below index the nine parts of the drive section, which a local prompt
            // doesn't have.
            return;
        }
        const QStringList one = s.one.split(u'\n');
        QVERIFY(one[1].endsWith(endpoint));
        QVERIFY(one[2].endsWith(" sites/shop.example.test/") || one[2].endsWith("：sites/shop.example.test/"));
        QVERIFY(one[3].endsWith("shop.example.test"));
        const QString tokenValue = token.isEmpty() ? AgentPrompt::missingTokenMarkers().value(lang) : token;
        QVERIFY(one[4].endsWith(tokenValue));
        QCOMPARE(one[6], token.isEmpty() ? AgentPrompt::missingTokenNotes().value(lang)
                                         : AgentPrompt::tokenNotes().value(lang));
    }

    // Pins the English wording line by line, so a changed text has to be changed here too.
    void englishConnectPrompt()
    {
        const QStringList lines = AgentPrompt::build("shop.example.test", "en", "sites/shop.example.test/",
                                                     "Shop", "shop.example.test", {.token = "s3cret"})
                                      .split(u'\n');
        // 31 line breaks split into 32 parts, the last one empty, as the final comparison of this
        // test shows.
        QCOMPARE(lines.size(), 32);
        QCOMPARE(lines[0], "# Lumeno AI agent — touchpoint Shop");
        QCOMPARE(lines[1], "You maintain the website of the touchpoint 'Shop'.");
        QCOMPARE(lines[3], "## 1. Connect (WebDAV)");
        QCOMPARE(lines[4], "- Endpoint: " + endpoint);
        QCOMPARE(lines[5], "- Folder: sites/shop.example.test/");
        QCOMPARE(lines[6], "- Username: shop.example.test");
        QCOMPARE(lines[7], "- Token: s3cret");
        QCOMPARE(lines[9], "IMPORTANT: this token is the password to the drive. Never paste it into the site "
                           "files and never share it.");
        QCOMPARE(lines[11], "## 2. Read the docs first (required)");
        QCOMPARE(lines[12], "Before changing anything, read the platform docs — served at "
                            "https://shop.example.test/lumeno/ and mounted read-only in the drive under /lumeno/:");
        QCOMPARE(lines[13], "README.md, GUIDELINES.md, ROUTING.md (URL→template, routing.json), API.md, TAGCODES.md.");
        QCOMPARE(lines[14], "Admin panel: https://shop.example.test/admin/");
        QCOMPARE(lines[16], "## 3. Before writing code");
        QCOMPARE(lines[19], "## 4. Rules that break the site if ignored");
        QCOMPARE(lines[20], "- Every langs/xx_XX.lng file must start with `<?php` on line 1, or the framework prints "
                            "its source instead of the page.");
        QCOMPARE(lines[21], "- No hardcoded text: define strings as %_NAME% in langs/*.lng via "
                            "DEFINE(\"_NAME\", \"value\");.");
        QCOMPARE(lines[22], "- Every file under page/ must start with the metadata block ($_PAGE_TITLE, $_META, "
                            "$_CSS, $_JS).");
        QCOMPARE(lines[23], "- Switch language with ?locale=xx_XX (e.g. <a href=\"?locale=en_GB\">EN</a>). There is "
                            "no Accept-Language and no fallback: a page must exist in every language folder or it "
                            "404s.");
        QCOMPARE(lines[24], "- Version assets with ?v= and bump the value on every change.");
        QCOMPARE(lines[26], "## 5. Store data — no keys needed");
        QCOMPARE(lines[27], "The Lumeno SDK authenticates from the domain. Never put keys, tokens or passwords in any "
                            "file. Include the SDK from /lumeno/lumeno-sdk.js and use Lumeno.site.*, Lumeno.cart.*, "
                            "Lumeno.checkout.* as described in API.md.");
        QCOMPARE(lines[29], "## 6. Server-side code");
        QCOMPARE(lines[31], QString());
    }

    void englishMissingTokenAndLocalFolder()
    {
        // Without options the token counts as missing. The expected text runs from the token line
        // to the next heading, so the empty lines between them are checked too.
        const QString missing = AgentPrompt::build("s.test", "en", "", "S", "s.test");
        QVERIFY(missing.contains("\n- Token: MISSING — see below\n\nIMPORTANT: the token is not included because it "
                                 "was generated earlier and the server only keeps an encrypted hash of it — nobody "
                                 "can read it back, not even the administrator. Do NOT try to guess it and do not "
                                 "use placeholder values: they fail with 401. Generate a new one from the app "
                                 "(Connect > Generate new token) and paste it here. Note that regenerating "
                                 "invalidates the previous token immediately, so every already connected client has "
                                 "to be reconfigured.\n\n## 2."));

        const QString local = AgentPrompt::build("s.test", "en", "", "S", "s.test", {.localPath = "/mnt/s"});
        QVERIFY(local.contains("\n\n## 1. Local Site Folder\n- Local Path: /mnt/s\nAll site files are mounted "
                               "locally on your filesystem at this path. No WebDAV credentials or tokens are "
                               "needed.\n\n## 2. Read the docs first (required)\n"));
        // The searches keep the bracket and the colon on purpose: the local text itself speaks of
        // "WebDAV credentials or tokens", so plain "WebDAV" or "token" would be found in a correct
        // prompt.
        QVERIFY(!local.contains("WebDAV)"));
        QVERIFY(!local.contains("Endpoint"));
        QVERIFY(!local.contains("Token:"));
        QVERIFY(!local.contains("IMPORTANT"));
    }

    void unknownLanguageTakesEnglish_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::newRow("Dutch") << "nl";
        QTest::newRow("empty") << "";
        // "pt" is in the tables, yet "pt_BR" gets English: the code is looked up whole and its
        // region isn't cut off.
        QTest::newRow("with region") << "pt_BR";
    }

    void unknownLanguageTakesEnglish()
    {
        QFETCH(QString, lang);
        // The three option sets cover a missing token, a given token and a local folder, so the
        // fallback is checked for each table that build may use.
        for (const AgentPrompt::Options &options :
             {AgentPrompt::Options{}, AgentPrompt::Options{.token = "t"}, AgentPrompt::Options{.localPath = "/l"}})
            QCOMPARE(AgentPrompt::build("s", lang, "p", "t", "u", options),
                     AgentPrompt::build("s", "en", "p", "t", "u", options));
    }

    void emptyTokenCountsAsMissing()
    {
        QCOMPARE(AgentPrompt::build("s", "de", "p", "t", "u", {.token = ""}),
                 AgentPrompt::build("s", "de", "p", "t", "u"));
    }

    void emptyPathUsesTheUserFolder()
    {
        // With the path empty, the folder is made from the user name: "shop.test" gives
        // "sites/shop.test/".
        const QString prompt = AgentPrompt::build("", "en", "", "T", "shop.test");
        QVERIFY(prompt.contains("\n- Folder: sites/shop.test/\n"));
    }

    void emptySiteLinksTheUserName()
    {
        // The user name stands in for an empty site name in both links.
        const QString prompt = AgentPrompt::build("", "en", "p", "T", "shop.test");
        QVERIFY(prompt.contains("https://shop.test/lumeno/"));
        QVERIFY(prompt.contains("https://shop.test/admin/"));
    }

    void emptyLocalPathKeepsTheDriveSection()
    {
        // An empty local path is treated as not given, so the result equals a build with default
        // options.
        QCOMPARE(AgentPrompt::build("s", "fr", "p", "t", "u", {.localPath = ""}),
                 AgentPrompt::build("s", "fr", "p", "t", "u"));
    }

    void valuesArePlainText()
    {
        // Later steps still fill a placeholder that an earlier value brought in.
        const QString titled = AgentPrompt::build("shop.test", "en", "p", "My {site}", "u");
        // Shows the order of filling: the title goes in before {site} is replaced, so "My {site}"
        // ends as "My shop.test".
        QVERIFY(titled.startsWith("# Lumeno AI agent — touchpoint My shop.test\n"));

        // Characters that mean something to a replace pattern stay as they are.
        const QString folder = QStringLiteral("/Users/a/$1 \\1 $& (?=## 2.) \\n");
        // The folder holds group references and a lookahead with "## 2." in it. Were it read as a
        // pattern or a replacement text, parts would vanish or the section would be cut at the
        // wrong place.
        const QString local = AgentPrompt::build("s", "en", "", "T", "u", {.localPath = folder});
        QVERIFY(local.contains("\n- Local Path: " + folder + "\n"));
        QCOMPARE(local.count("## 1."), 1);
        QVERIFY(local.contains("needed.\n\n## 2. Read the docs first"));

        // The C++ literal stands for a$1\0 with a real backslash and a zero digit, not a null
        // character.
        const QString token = QStringLiteral("a$1\\0");
        QVERIFY(AgentPrompt::build("s", "en", "p", "T", "u", {.token = token}).contains("- Token: a$1\\0\n"));
    }

    void endpointIsTheDefaultNotTheDrive()
    {
        // Replaces the value that init has just set. The new address must show up in the next
        // prompt, so build has to read the setting at each call.
        BuildSettings::current().defaultWebdavEndpoint = "http://other.test/";
        const QString prompt = AgentPrompt::build("s", "ja", "p", "t", "u", {.token = "x"});
        QVERIFY(prompt.contains(": http://other.test/\n"));
        QVERIFY(!prompt.contains(endpoint));
    }
};

// Needs no window system, only a core application. The moc include below is required because the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestAgentPrompt)
#include "test_agent_prompt.moc"
