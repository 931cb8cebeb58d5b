/*
 * Checks which addresses the URL opener plugin accepts and how it hands them to the system's
 * opener. The plugin is given the path of a small shell script instead of the real opener; the
 * script records its arguments in a file beside itself, and the tests read that file back.
 * Refusals are checked by the error on the channel, and an opener that cannot be started by the
 * answer false.
 */
#include "support/await_task.h"
#include "support/test_env.h"

#include <native/plugins/url_opener_plugin.h>
#include <platform/url_opener.h>

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A stand-in for the system's opener that writes its argument count and arguments, one a line.
QString writeFakeOpener(const QTemporaryDir &dir)
{
    const QString path = dir.filePath(QStringLiteral("fake-open"));
    QFile script(path);
    script.open(QIODevice::WriteOnly);
    // The list is built in args.tmp and renamed at the end, so a reader finds either no file or a
    // complete one. The count comes first, which shows whether an address was split.
    script.write("#!/bin/sh\n"
                 "out=\"$(dirname \"$0\")/args\"\n"
                 "printf '%s\\n' \"$#\" > \"$out.tmp\"\n"
                 "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$out.tmp\"; done\n"
                 "mv \"$out.tmp\" \"$out\"\n");
    // Without the execute flag the script could not be started. The file is closed when `script`
    // goes out of scope, before the plugin gets the path; Linux refuses to run a file still open
    // for writing.
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

QStringList readArgs(const QTemporaryDir &dir)
{
    QFile file(dir.filePath(QStringLiteral("args")));
    // Until the script has finished there is no file; the empty list lets QTRY_COMPARE keep
    // trying.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    lines.removeLast();
    return lines;
}

} // namespace

class TestUrlOpenerPlugin : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void opensWebAddressAsOnlyArgument_data();
    void opensWebAddressAsOnlyArgument();
    void refusesEverythingElse_data();
    void refusesEverythingElse();
    void missingOpenerAnswersFalse();
};

void TestUrlOpenerPlugin::opensWebAddressAsOnlyArgument_data()
{
    QTest::addColumn<QString>("url");
    QTest::newRow("bridge page") << QStringLiteral(
        "https://api.lumeno.app/admin/social-login-bridge.html?provider=google&port=5123&state=00ff&lang=en");
    QTest::newRow("http on loopback") << QStringLiteral("http://127.0.0.1:8080/");
    QTest::newRow("shell characters stay inert") << QStringLiteral("https://example.test/a?b=$(touch%20x);c='id'&d=*");
}

void TestUrlOpenerPlugin::opensWebAddressAsOnlyArgument()
{
    QFETCH(QString, url);
    TestEnv env;
    QTemporaryDir dir;
    UrlOpenerPlugin plugin(env.messenger(), writeFakeOpener(dir));

    QVERIFY(awaitTask(UrlOpener::openUrl(url)));
    // The script runs as a separate process and may finish after the answer, hence the repeated
    // check.
    QTRY_COMPARE(readArgs(dir), (QStringList{QStringLiteral("1"), url}));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("x"))));
}

void TestUrlOpenerPlugin::refusesEverythingElse_data()
{
    // A QVariant column, so that a number and an absent value can be sent as well as texts.
    QTest::addColumn<QVariant>("url");
    QTest::newRow("file") << QVariant(QStringLiteral("file:///etc/passwd"));
    QTest::newRow("script") << QVariant(QStringLiteral("javascript:alert(1)"));
    QTest::newRow("other scheme") << QVariant(QStringLiteral("ftp://example.test/"));
    QTest::newRow("option-like") << QVariant(QStringLiteral("--help"));
    QTest::newRow("plain path") << QVariant(QStringLiteral("/Applications/Calculator.app"));
    // The scheme alone is not enough: this address has an empty host.
    QTest::newRow("no host") << QVariant(QStringLiteral("https:///path"));
    QTest::newRow("leading space") << QVariant(QStringLiteral(" https://example.test/"));
    QTest::newRow("raw back-tick") << QVariant(QStringLiteral("https://example.test/`id`"));
    QTest::newRow("raw space") << QVariant(QStringLiteral("https://example.test/a b"));
    QTest::newRow("not a text") << QVariant(42);
    QTest::newRow("missing") << QVariant();
}

void TestUrlOpenerPlugin::refusesEverythingElse()
{
    QFETCH(QVariant, url);
    TestEnv env;
    QTemporaryDir dir;
    UrlOpenerPlugin plugin(env.messenger(), writeFakeOpener(dir));

    // Calls the channel directly, because rows such as 42 are not text.
    MethodChannel channel(QStringLiteral("lumeno_kiv/url_opener"), env.messenger());
    const QVariantMap args{{QStringLiteral("url"), url}};
    QCOMPARE(awaitError(channel.invokeMethod(QStringLiteral("openUrl"), args)),
             QStringLiteral("PlatformException(invalid_url, Only http and https addresses are opened)"));
}

void TestUrlOpenerPlugin::missingOpenerAnswersFalse()
{
    TestEnv env;
    QTemporaryDir dir;
    UrlOpenerPlugin plugin(env.messenger(), dir.filePath(QStringLiteral("no-such-opener")));
    // awaitTask would throw on a channel error, so this also shows that a failed start is an
    // ordinary answer.
    QVERIFY(!awaitTask(UrlOpener::openUrl(QStringLiteral("https://example.test/"))));
}

QTEST_MAIN(TestUrlOpenerPlugin)
#include "test_url_opener_plugin.moc"
