// The mount service against fake tools: a fake rclone, mount, umount, fusermount3, which and
// xdg-open on the search path that write what they were asked into a record folder
// ($KIV_FAKE_RECORD). The fake
// rclone's "mount" enters a line in the fake mount table and serves until it is terminated.
#include "support/await_task.h"
#include "support/test_env.h"

#include <platform/preferences.h>
#include <services/desktop_mount_service.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The files in the record folder work both ways: obscure.fail, mount.exit, mount.never,
// mount.ignoresterm and log.text are switches set by a test, the others are what the script saw.
// The configuration is copied at once, since the service may delete it later. A mount table that
// is not empty makes "mount" fail, so a second process started before the first is unmounted is
// noticed. On TERM it waits 0.2 s before writing "rclone ended", so a service that does not wait
// for the end shows up in the order of calls. The script's own PATH gives it the real cat and
// sleep.
const char *kFakeRclone = R"SH(#!/bin/sh
PATH=/usr/bin:/bin
rec="$KIV_FAKE_RECORD"
echo "rclone $1" >> "$rec/calls"
case "$1" in
obscure)
  printf '%s\n' "$@" > "$rec/obscure.args"
  cat > "$rec/obscure.last"
  cat "$rec/obscure.last" >> "$rec/obscure.stdin"
  [ -f "$rec/obscure.fail" ] && exit 2
  printf 'OBSCURED(%s)\n' "$(cat "$rec/obscure.last")"
  ;;
mount)
  printf '%s\n' "$@" > "$rec/mount.args"
  echo $$ > "$rec/rclone.pid"
  prev=
  for a in "$@"; do
    case "$prev" in --config) conf=$a ;; --log-file) log=$a ;; esac
    prev=$a
  done
  cp "$conf" "$rec/config.seen"
  stat -c %a "$conf" > "$rec/config.mode"
  stat -c %a "$(dirname "$conf")" > "$rec/configdir.mode"
  [ -f "$rec/log.text" ] && cp "$rec/log.text" "$log"
  if [ -s "$rec/mtab" ]; then echo "mount point busy" >> "$log"; echo "rclone failed" >> "$rec/calls"; exit 1; fi
  [ -f "$rec/mount.exit" ] && exit "$(cat "$rec/mount.exit")"
  if [ -f "$rec/mount.ignoresterm" ]; then
    trap '' TERM
  else
    trap 'rm -f "$rec/mtab"; sleep 0.2; echo "rclone ended" >> "$rec/calls"; exit 0' TERM
  fi
  [ -f "$rec/mount.never" ] || echo "lumeno: on $3 type fuse.rclone (rw,nosuid,nodev)" > "$rec/mtab"
  while :; do sleep 0.05; done
  ;;
esac
)SH";

// Prints a root file system line and then the fake table, as mount does without arguments. A
// missing mtab counts as an empty table. Looks are counted by the lines of mount.looks: the first
// returns at once, a later one polls up to 100 times 0.05 s.
const char *kFakeMount = R"SH(#!/bin/sh
PATH=/usr/bin:/bin
rec="$KIV_FAKE_RECORD"
# With mount.waitformount, every look after the first waits (5 s at most) for the mount to show.
if [ -f "$rec/mount.waitformount" ]; then
  echo x >> "$rec/mount.looks"
  if [ "$(wc -l < "$rec/mount.looks")" -gt 1 ]; then
    n=0
    while [ ! -s "$rec/mtab" ] && [ $n -lt 100 ]; do sleep 0.05; n=$((n+1)); done
  fi
fi
echo "/dev/sda1 on / type ext4 (rw)"
cat "$KIV_FAKE_RECORD/mtab" 2>/dev/null
exit 0
)SH";

// Exits with the code in umount.exit, or 0 without that file. Only a 0 empties the table, so after
// a failure the mount is still listed. It does not touch the rclone process: "rclone ended"
// appears among the calls only when the service itself terminates it.
const char *kFakeUmount = R"SH(#!/bin/sh
PATH=/usr/bin:/bin
rec="$KIV_FAKE_RECORD"
echo "umount $*" >> "$rec/calls"
code=$(cat "$rec/umount.exit" 2>/dev/null || echo 0)
[ "$code" = 0 ] && : > "$rec/mtab"
exit "$code"
)SH";

// The fallback for a failing umount. It empties the table unless fusermount.fail exists; with that
// file and a non-zero umount.exit together, a mount cannot be removed at all.
const char *kFakeFusermount = R"SH(#!/bin/sh
PATH=/usr/bin:/bin
rec="$KIV_FAKE_RECORD"
echo "fusermount3 $*" >> "$rec/calls"
[ -f "$rec/fusermount.fail" ] && exit 1
: > "$rec/mtab"
exit 0
)SH";

const char *kFakeXdgOpen = R"SH(#!/bin/sh
PATH=/usr/bin:/bin
echo "xdg-open $*" >> "$KIV_FAKE_RECORD/calls"
)SH";

// Claims success but names no program: an empty line and one of three spaces. The doubled
// backslashes leave \n for the shell's printf to turn into line ends.
const char *kBlankWhich = "#!/bin/sh\nprintf '\\n   \\n'\nexit 0\n";

// The id also ends the address, so two sites differ in their url as well: p1 gives a path ending
// in /dav/p1/.
DriveCredentials site(const QString &id, const QString &user, const QString &token)
{
    return {id, QStringLiteral("https://drive.example/dav/") + id + QLatin1Char('/'), user, token};
}

// The section the service is expected to write for the site at this position, counted from 0. The
// password is what the fake obscure answers, so tokA becomes OBSCURED(tokA). The blank line at the
// end lets sections be joined with a plain +. The three texts go in with one arg() call, so a
// percent sign in one of them is not taken for a place to fill.
QString siteSection(int index, const DriveCredentials &credentials)
{
    return QStringLiteral("[site%1]\ntype = webdav\nurl = %2\nvendor = other\nuser = %3\npass = OBSCURED(%4)\n\n")
        .arg(index)
        .arg(credentials.url, credentials.username, credentials.token);
}

} // namespace

// Each test runs the process-wide service against a fresh environment and a fresh folder of fake
// tools. A test sets switches with put(), calls the service, then reads what the fakes recorded:
// the order of calls, the arguments, the configuration as rclone saw it. Beside that it checks the
// service's own answers and the remembered page ids. Timing, rclone candidates and environment
// variables are shared by the whole process, so init sets them anew and a test that changes them
// may need to put them back before cleanup unmounts.
class TestDesktopMountService : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void mountsTwoSitesWithOneProcess();
    void mountTableReadAtOnceAfterStart();
    void mountingAgainReplacesInPlace();
    void tokensAreObscuredOncePerRun();
    void failedObscureLeavesSitesStopped();
    void failedMountForgetsEverySite_data();
    void failedMountForgetsEverySite();
    void staleMountFromEarlierRun_data();
    void staleMountFromEarlierRun();
    void blockers_data();
    void blockers();
    void forcedUnmountOnlyWhenUmountFails_data();
    void forcedUnmountOnlyWhenUmountFails();
    void unmountSite();
    void mountSitesWithEmptyListDoesNothing();
    void overlappingChangesRunOneAfterAnother();
    void refusesEntriesThatBreakTheConfiguration_data();
    void refusesEntriesThatBreakTheConfiguration();
    void revealInFileManager();
    void stopKillsRcloneIgnoringTermination();
    void homeUnsetUsesTemporaryFolder();
    void supportFolderInTheDataFolder_data();
    void supportFolderInTheDataFolder();
    void oldSupportFilesAreRemoved_data();
    void oldSupportFilesAreRemoved();
    void oldSupportFilesAreNeverReachedThroughLinks_data();
    void oldSupportFilesAreNeverReachedThroughLinks();

private:
    DesktopMountService &service() { return DesktopMountService::instance(); }
    QString bin() const { return m_tools->path() + QStringLiteral("/bin"); }
    // An empty name gives the folder itself with a slash at the end, which is the form init
    // exports to the fakes.
    QString record(const QString &name) const { return bin() + QStringLiteral("/record/") + name; }
    QString read(const QString &name) const;
    void put(const QString &name, const QByteArray &content = {});
    void writeTool(const QString &name, const char *script);
    QStringList calls() const;
    // With the count taken before a change, this gives the calls made by that change alone; an
    // empty list means that no recording tool ran.
    QStringList callsSince(qsizetype count) const { return calls().mid(count); }
    QStringList remembered() { return awaitTask(DesktopMountService::rememberedPageIds()); }
    // Worked out at each call from the home folder of that moment. It fits the default data folder
    // only; tests that set XDG_DATA_HOME or unset HOME build their own path.
    QString configPath() const { return QDir::homePath() + QStringLiteral("/.local/share/Lumeno Kiv/rclone.conf"); }
    QString logPath() const { return QDir::homePath() + QStringLiteral("/.local/share/Lumeno Kiv/drive.log"); }
    void useFastTiming();

    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<QTemporaryDir> m_tools;
    QByteArray m_savedPath;
    // Null when TMPDIR was not set, which cleanup tells apart from an empty value.
    QByteArray m_savedTmpDir;
};

void TestDesktopMountService::init()
{
    m_env = std::make_unique<TestEnv>();
    m_tools = std::make_unique<QTemporaryDir>();
    // One call makes both the tool folder and the record folder inside it. The fakes do not create
    // it, so without it nothing would be recorded.
    QVERIFY(QDir().mkpath(bin() + QStringLiteral("/record")));
    writeTool(QStringLiteral("rclone"), kFakeRclone);
    writeTool(QStringLiteral("mount"), kFakeMount);
    writeTool(QStringLiteral("umount"), kFakeUmount);
    writeTool(QStringLiteral("fusermount3"), kFakeFusermount);
    writeTool(QStringLiteral("xdg-open"), kFakeXdgOpen);
    qputenv("KIV_FAKE_RECORD", record(QString()).toUtf8());
    m_savedPath = qgetenv("PATH");
    m_savedTmpDir = qgetenv("TMPDIR");
    // The fakes stand in front, so they win over installed tools of the same name, while
    // everything else is still found on the old path.
    qputenv("PATH", bin().toUtf8() + ':' + m_savedPath);
    // Replaces the fixed places where the service looks for rclone, so that an rclone installed on
    // the machine is not picked up.
    service().setRcloneCandidatesForTest(QStringList{bin() + QStringLiteral("/rclone")});
    useFastTiming();
}

void TestDesktopMountService::cleanup()
{
    // Runs while the fakes are still on the search path, since unmounting calls umount and maybe
    // fusermount3.
    QVERIFY_THROWS_NO_EXCEPTION(awaitTask(service().unmountAll()));
    // The tests rely on starting with no obscured token in memory: several use tokA and expect it
    // to be obscured again. It also comes before the tool folder is deleted, as a running fake
    // still writes there.
    m_env.reset(); // also ends anything the service still holds
    qputenv("PATH", m_savedPath);
    qunsetenv("KIV_FAKE_RECORD");
    // Setting TMPDIR to an empty value is not the same as leaving it unset, so the null case is
    // handled apart.
    if (m_savedTmpDir.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", m_savedTmpDir);
    m_tools.reset();
}

// Looks 20 ms apart, 150 of them, give a mount about 3 s to show. The 5 s for stopping leave ample
// room for the 0.2 s that the fake rclone takes to end after TERM.
void TestDesktopMountService::useFastTiming()
{
    DesktopMountService::Timing timing;
    timing.pollInterval = std::chrono::milliseconds(20);
    timing.pollCount = 150;
    timing.stopWait = std::chrono::milliseconds(5000);
    timing.toolWait = std::chrono::milliseconds(10000);
    service().setTimingForTest(timing);
}

// A file that does not exist reads as an empty text. A check against an empty text therefore
// passes both when a tool emptied its file and when it was removed or not written at all.
QString TestDesktopMountService::read(const QString &name) const
{
    QFile file(record(name));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// The default empty content is enough for switches that a fake merely tests for existence.
// Existing content is replaced, and the file is closed on return, so the next tool started sees
// all of it.
void TestDesktopMountService::put(const QString &name, const QByteArray &content)
{
    QFile file(record(name));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// Also replaces a tool that is already there. Without the owner's execute bit the script could not
// be started by name from the search path.
void TestDesktopMountService::writeTool(const QString &name, const char *script)
{
    QFile file(bin() + QLatin1Char('/') + name);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(script);
    file.close();
    QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
}

// The file ends with a line end, so splitting "a\nb\n" gives a, b and an empty text; no file at
// all gives a single empty text. Removing the empty ones makes both cases come out right, the
// second as an empty list.
QStringList TestDesktopMountService::calls() const
{
    QStringList lines = read(QStringLiteral("calls")).split(QLatin1Char('\n'));
    lines.removeAll(QString());
    return lines;
}

// The first look at the mount table comes right after rclone starts, before any pause.
void TestDesktopMountService::mountTableReadAtOnceAfterStart()
{
    // The look made before the start, for a mount left over, returns at once. The one after it is
    // held inside the fake until rclone has entered its line, so a single look is enough to find
    // the mount.
    put(QStringLiteral("mount.waitformount"));
    DesktopMountService::Timing timing;
    // A pause before the look would last an hour and run into the 15 s limit of awaitTask below,
    // so the test fails if the service waits first.
    timing.pollInterval = std::chrono::hours(1);
    timing.pollCount = 1;
    service().setTimingForTest(timing);

    QVERIFY_THROWS_NO_EXCEPTION(
        awaitTask(service().mountSite(site(QStringLiteral("p1"), QStringLiteral("alpha.example"), QStringLiteral("tokA"))), 15000));
    QVERIFY(service().isMountedPage(QStringLiteral("p1")));
    // The instance is shared, and cleanup still has to unmount: it must not do that with an
    // interval of an hour.
    useFastTiming();
}

void TestDesktopMountService::mountsTwoSitesWithOneProcess()
{
    const DriveCredentials alpha = site(QStringLiteral("p1"), QStringLiteral("alpha.example"), QStringLiteral("tokA"));
    // The space in the token shows that it is passed on whole, from standard input to the pass
    // line.
    const DriveCredentials beta = site(QStringLiteral("p2"), QStringLiteral("beta.example"), QStringLiteral("tok B"));
    QVERIFY_THROWS_NO_EXCEPTION(awaitTask(service().mountSite(alpha)));
    QVERIFY_THROWS_NO_EXCEPTION(awaitTask(service().mountSite(beta)));

    const QString mountPoint = QDir::homePath() + QStringLiteral("/Lumeno Kiv");
    QCOMPARE(service().volumePath(), mountPoint);
    // One section for each site in the order they were mounted, then a combine remote that gives
    // each one a folder named after its user: "alpha.example=site0:". The copy is from the last
    // start, so it holds both sites.
    QCOMPARE(read(QStringLiteral("config.seen")),
             siteSection(0, alpha) + siteSection(1, beta)
                 + QStringLiteral("[lumeno]\ntype = combine\nupstreams = \"alpha.example=site0:\" \"beta.example=site1:\"\n"));
    // The whole command line is compared, so a changed, added or moved option fails here and has
    // to be changed here too.
    const QStringList expectedArgs{QStringLiteral("mount"), QStringLiteral("lumeno:"), mountPoint,
                                   QStringLiteral("--config"), configPath(),
                                   QStringLiteral("--vfs-cache-mode"), QStringLiteral("full"),
                                   QStringLiteral("--vfs-cache-max-age"), QStringLiteral("72h"),
                                   QStringLiteral("--vfs-cache-max-size"), QStringLiteral("2G"),
                                   QStringLiteral("--dir-cache-time"), QStringLiteral("30m"),
                                   QStringLiteral("--attr-timeout"), QStringLiteral("30s"),
                                   QStringLiteral("--links"),
                                   QStringLiteral("--volname"), QStringLiteral("Lumeno Kiv"),
                                   QStringLiteral("--devname"), QStringLiteral("Lumeno Kiv"),
                                   QStringLiteral("--log-file"), logPath(),
                                   QStringLiteral("--log-level"), QStringLiteral("NOTICE")};
    QCOMPARE(expectedArgs.size(), 24);
    // The fake prints one argument to a line. "Lumeno Kiv" on a single line thus also proves that
    // the name with a space was passed as one argument.
    QCOMPARE(read(QStringLiteral("mount.args")), expectedArgs.join(QLatin1Char('\n')) + QLatin1Char('\n'));
    // Tokens travel only on standard input, each obscured once in a run: the rewrite for the
    // second site obscures only its new token.
    QCOMPARE(read(QStringLiteral("obscure.args")), QStringLiteral("obscure\n-\n"));
    QCOMPARE(read(QStringLiteral("obscure.stdin")), QStringLiteral("tokA\ntok B\n"));
    // Modes as the fake read them when it started: the configuration must already be closed to
    // others by then, not tightened afterwards.
    QCOMPARE(read(QStringLiteral("config.mode")).trimmed(), QStringLiteral("600"));
    QCOMPARE(read(QStringLiteral("configdir.mode")).trimmed(), QStringLiteral("700"));
    // The first process is unmounted and has ended before the second starts.
    QCOMPARE(calls(), (QStringList{QStringLiteral("rclone obscure"), QStringLiteral("rclone mount"),
                                   QStringLiteral("umount ") + mountPoint, QStringLiteral("rclone ended"),
                                   QStringLiteral("rclone obscure"), QStringLiteral("rclone mount")}));

    QVERIFY(service().isMountedPage(QStringLiteral("p1")));
    QVERIFY(service().isMountedPage(QStringLiteral("p2")));
    QVERIFY(!service().isMountedPage(QStringLiteral("p3")));
    QCOMPARE(service().localPathFor(QStringLiteral("p2")), std::optional(mountPoint + QStringLiteral("/beta.example")));
    // Both ids are stored, in mount order, though they came from two separate calls.
    QCOMPARE(remembered(), (QStringList{QStringLiteral("p1"), QStringLiteral("p2")}));
}

void TestDesktopMountService::mountingAgainReplacesInPlace()
{
    const DriveCredentials alpha = site(QStringLiteral("p1"), QStringLiteral("alpha.example"), QStringLiteral("tokA"));
    const DriveCredentials beta = site(QStringLiteral("p2"), QStringLiteral("beta.example"), QStringLiteral("tokB"));
    const DriveCredentials gamma = site(QStringLiteral("p3"), QStringLiteral("gamma.example"), QStringLiteral("tokC"));
    // Same page id and user as alpha, but a new token: this is the same site mounted again, not a
    // second one.
    const DriveCredentials alphaRenewed = site(QStringLiteral("p1"), QStringLiteral("alpha.example"), QStringLiteral("tokA2"));
    QVERIFY_THROWS_NO_EXCEPTION(awaitTask(service().mountSite(alpha)));
    QVERIFY_THROWS_NO_EXCEPTION(awaitTask(service().mountSite(beta)));
    const qsizetype before = calls().size();

    // Gamma is listed first but is new, so it goes to the end as site2. Alpha is known by its id
    // p1 and keeps place 0, now with tokA2. Beta is not in the list and stays as it was.
    QVERIFY_THROWS_NO_EXCEPTION(awaitTask(service().mountSites({gamma, alphaRenewed})));

    // Two entries in one call cost a single restart, not one for each entry.
    QCOMPARE(callsSince(before).count(QStringLiteral("rclone mount")), 1);
    QCOMPARE(read(QStringLiteral("config.seen")),
             siteSection(0, alphaRenewed) + siteSection(1, beta) + siteSection(2, gamma)
                 + QStringLiteral("[lumeno]\ntype = combine\nupstreams = \"alpha.example=site0:\" "
                                  "\"beta.example=site1:\" \"gamma.example=site2:\"\n"));
    QCOMPARE(remembered(), (QStringList{QStringLiteral("p1"), QStringLiteral("p2"), QStringLiteral("p3")}));
}

// A token met again (after an unmount, or in a later rewrite) takes the obscured form kept in
// memory; a renewed token is obscured anew.
void TestDesktopMountService::tokensAreObscuredOncePerRun()
{
    const DriveCredentials alpha = site(QStringLiteral("p1"), QStringLiteral("alpha.example"), QStringLiteral("tokA"));
    const DriveCredentials beta = site(QStringLiteral("p2"), QStringLiteral("beta.example"), QStringLiteral("tokB"));
    const DriveCredentials alphaRenewed = site(QStringLiteral("p1"), QStringLiteral("alpha.example"), QStringLiteral("tokA2"));
    QVERIFY_THROWS_NO_EXCEPTION(awaitTask(service().mountSite(alpha)));
    // Drops the sites but not the obscured tokens, so the next call has to run obscure for tokB
    // alone.
    QVERIFY_THROWS_NO_EXCEPTION(awaitTask(service().unmountAll()));
    QVERIFY_THROWS_NO_EXCEPTION(awaitTask(service().mountSites({alpha, beta})));
    QCOMPARE(read(QStringLiteral("config.seen")),
             siteSection(0, alpha) + siteSection(1, beta)
                 + QStringLiteral("[lumeno]\ntype = combine\nupstreams = \"alpha.example=site0:\" \"beta.example=site1:\"\n"));
    QVERIFY_THROWS_NO_EXCEPTION(awaitTask(service().mountSite(alphaRenewed)));
    // Only the first section is compared, cut to the expected length; that is where the renewed
    // token has to appear.
    QCOMPARE(read(QStringLiteral("config.seen")).left(siteSection(0, alphaRenewed).size()), siteSection(0, alphaRenewed));
    // Three tokens for four site entries passed to the service: the second tokA came from memory.
    // A renewed token is a different text, so it cannot be answered by the old one.
    QCOMPARE(read(QStringLiteral("obscure.stdin")), QStringLiteral("tokA\ntokB\ntokA2\n"));
    QCOMPARE(calls().count(QStringLiteral("rclone obscure")), 3);
}

void TestDesktopMountService::failedObscureLeavesSitesStopped()
{
    const DriveCredentials alpha = site(QStringLiteral("p1"), QStringLiteral("alpha.example"), QStringLiteral("tokA"));
    const DriveCredentials beta = site(QStringLiteral("p2"), QStringLiteral("beta.example"), QStringLiteral("tokB"));
    const DriveCredentials gamma = site(QStringLiteral("p3"), QStringLiteral("gamma.example"), QStringLiteral("tokC"));
    QVERIFY_THROWS_NO_EXCEPTION(awaitTask(service().mountSite(alpha)));
    // Set after the first mount, so that alpha runs normally and the failure falls into the
    // restart for beta.
    put(QStringLiteral("obscure.fail"));

    // The running process is stopped before the new token is obscured. A failure at this point
    // leaves no disk at all, which the checks below spell out: "rclone ended" is there, but no
    // second "rclone mount".
    QCOMPARE(awaitError(service().mountSite(beta)), QStringLiteral("Bad state: rclone non ha potuto offuscare il token"));
    QVERIFY(calls().contains(QStringLiteral("rclone ended")));
    QCOMPARE(calls().count(QStringLiteral("rclone mount")), 1);
    QVERIFY(!service().isMountedPage(QStringLiteral("p1")));
    QVERIFY(!service().isMountedPage(QStringLiteral("p2")));
    QCOMPARE(service().localPathFor(QStringLiteral("p1")), std::nullopt);
    // The remembered ids still show the last mount that worked. Beta is held by the service but
    // was not stored.
    QCOMPARE(remembered(), QStringList{QStringLiteral("p1")});

    // The next change starts again with every site it still holds.
    QFile::remove(record(QStringLiteral("obscure.fail")));
    QVERIFY_THROWS_NO_EXCEPTION(awaitTask(service().mountSite(gamma)));
    // Three sections: alpha and beta, still held after the failure, and the new gamma. This
    // differs from a mount that fails later, after which nothing is held.
    QCOMPARE(read(QStringLiteral("config.seen")).count(QStringLiteral("type = webdav")), 3);
    // A failed obscuring is not kept: the held token is obscured again.
    QCOMPARE(read(QStringLiteral("obscure.stdin")), QStringLiteral("tokA\ntokB\ntokB\ntokC\n"));
    QCOMPARE(remembered(), (QStringList{QStringLiteral("p1"), QStringLiteral("p2"), QStringLiteral("p3")}));
}

void TestDesktopMountService::failedMountForgetsEverySite_data()
{
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<bool>("rcloneExits");
    QTest::addColumn<QString>("expectedTail"); // empty: the "Dettagli in" form

    QByteArray twentyLines;
    QStringList lastTwelve;
    for (int i = 1; i <= 20; ++i) {
        twentyLines += "line " + QByteArray::number(i) + '\n';
        if (i > 8)
            lastTwelve.append(QStringLiteral("line %1").arg(i));
    }
    QTest::newRow("log of 20 lines, rclone exits") << twentyLines << true << lastTwelve.join(QLatin1Char('\n'));
    // A CR LF pair counts as one line end, not two, and a lone CR counts as well: four lines come
    // out with no empty one between "one" and "two".
    QTest::newRow("mixed line ends") << QByteArray("one\r\ntwo\rthree\nfour") << true
                                     << QStringLiteral("one\ntwo\nthree\nfour");
    QTest::newRow("no log, rclone exits") << QByteArray() << true << QString();
    // Here rclone keeps running without ever entering its mount, so the service has to give up by
    // itself after its last look.
    QTest::newRow("no log, mount never shows") << QByteArray() << false << QString();
}

void TestDesktopMountService::failedMountForgetsEverySite()
{
    QFETCH(QByteArray, log);
    QFETCH(bool, rcloneExits);
    QFETCH(QString, expectedTail);
    // A first mount that works, so that the failure below also has a site and a configuration to
    // take away.
    QVERIFY_THROWS_NO_EXCEPTION(awaitTask(service().mountSite(site(QStringLiteral("p1"), QStringLiteral("alpha.example"), QStringLiteral("tokA")))));
    // The fake copies this text to the path given by --log-file before it exits, so the service
    // finds it where a real rclone would write.
    if (!log.isEmpty())
        put(QStringLiteral("log.text"), log);
    if (rcloneExits) {
        // The new process ends with code 1 before it enters a mount. The first process is not
        // affected, as it read its switches when it started.
        put(QStringLiteral("mount.exit"), "1");
    } else {
        put(QStringLiteral("mount.never"));
        DesktopMountService::Timing timing;
        timing.pollInterval = std::chrono::milliseconds(20);
        // Five looks 20 ms apart, so the case gives up after about a tenth of a second instead of
        // the 3 s of the usual test timing.
        timing.pollCount = 5;
        service().setTimingForTest(timing);
    }

    const QString error =
        awaitError(service().mountSite(site(QStringLiteral("p2"), QStringLiteral("beta.example"), QStringLiteral("tokB"))));

    // With an empty log there is nothing to quote, and the message only names the log file.
    if (expectedTail.isEmpty())
        QCOMPARE(error, QStringLiteral("Bad state: Il disco non si e` montato. Dettagli in ") + logPath());
    else
        QCOMPARE(error, QStringLiteral("Bad state: Il disco non si e` montato:\n\n") + expectedTail
                            + QStringLiteral("\n\n(log: ") + logPath() + QLatin1Char(')'));
    // Alpha is lost too, though it was mounted before: the old process had to stop for the
    // restart, and a failed start forgets all sites, the remembered ids and the configuration
    // holding their tokens.
    QVERIFY(!service().isMountedPage(QStringLiteral("p1")));
    QVERIFY(!service().isMountedPage(QStringLiteral("p2")));
    QCOMPARE(remembered(), QStringList());
    QVERIFY(!QFile::exists(configPath()));
    QCOMPARE(read(QStringLiteral("mtab")), QString());
}

void TestDesktopMountService::staleMountFromEarlierRun_data()
{
    QTest::addColumn<bool>("removable");
    QTest::newRow("removed before the start") << true;
    QTest::newRow("cannot be removed") << false;
}

void TestDesktopMountService::staleMountFromEarlierRun()
{
    QFETCH(bool, removable);
    const QString mountPoint = service().volumePath();
    // Written in the form of a line printed by mount, with the service's own folder after "on".
    // The service has started nothing yet, so it can learn of this mount from the table alone.
    put(QStringLiteral("mtab"), "lumeno: on " + mountPoint.toUtf8() + " type fuse.rclone (rw)\n");
    if (!removable) {
        // Both ways of unmounting have to fail; with only umount failing, fusermount3 would still
        // clear the table.
        put(QStringLiteral("umount.exit"), "32");
        put(QStringLiteral("fusermount.fail"));
    }

    // awaitError gives an empty text when the task ends without an error, so one call serves both
    // rows.
    const QString error =
        awaitError(service().mountSite(site(QStringLiteral("p1"), QStringLiteral("alpha.example"), QStringLiteral("tokA"))));

    if (removable) {
        QCOMPARE(error, QString());
        // The leftover mount is cleared after the token is obscured and right before the start. No
        // "rclone ended" is expected, as there was no process of its own to stop.
        QCOMPARE(calls(), (QStringList{QStringLiteral("rclone obscure"), QStringLiteral("umount ") + mountPoint,
                                       QStringLiteral("rclone mount")}));
        QVERIFY(service().isMountedPage(QStringLiteral("p1")));
    } else {
        // The old mount must not pass for the new one.
        QCOMPARE(error, QStringLiteral("Bad state: Il disco non si e` montato: la cartella ") + mountPoint
                            + QStringLiteral(" e` ancora occupata da un altro disco"));
        // It gives up before starting rclone. Otherwise the old line in the table could be read as
        // a sign that the new mount had succeeded.
        QVERIFY(!calls().contains(QStringLiteral("rclone mount")));
        QVERIFY(!service().isMountedPage(QStringLiteral("p1")));
        QCOMPARE(remembered(), QStringList());
        QVERIFY(!QFile::exists(configPath()));
    }
}

void TestDesktopMountService::blockers_data()
{
    QTest::addColumn<bool>("rcloneInFixedPlace");
    QTest::addColumn<bool>("rcloneOnPath");
    QTest::addColumn<bool>("whichPrintsBlankLines");
    QTest::addColumn<bool>("fusermountOnPath");
    QTest::addColumn<QStringList>("expected");

    const QString rclone = QStringLiteral("MountBlocker.rcloneMissing");
    const QString fuse = QStringLiteral("MountBlocker.fuseMissing");
    // With rclone in a fixed place the search path is not needed. The row after it has rclone on
    // the path only, where which has to find it.
    QTest::newRow("rclone in a fixed place") << true << false << false << true << QStringList();
    QTest::newRow("rclone only on the search path") << false << true << false << true << QStringList();
    // rclone is on the path here, but the answer of which has no usable line, and success as exit
    // code must not be enough.
    QTest::newRow("which prints blank lines") << false << true << true << true << QStringList{rclone};
    QTest::newRow("no rclone anywhere") << false << false << false << true << QStringList{rclone};
    QTest::newRow("no fusermount3") << true << false << false << false << QStringList{fuse};
    // Both are reported, rclone first; the error text joins them in the same order.
    QTest::newRow("neither") << false << false << false << false << QStringList{rclone, fuse};
}

void TestDesktopMountService::blockers()
{
    QFETCH(bool, rcloneInFixedPlace);
    QFETCH(bool, rcloneOnPath);
    QFETCH(bool, whichPrintsBlankLines);
    QFETCH(bool, fusermountOnPath);
    QFETCH(QStringList, expected);
    // Rows that expect no fuse blocker cannot pass without the device. Rows without fusermount3
    // expect that blocker anyway, so they still run.
    if (!QFileInfo::exists(QStringLiteral("/dev/fuse")) && fusermountOnPath)
        QSKIP("/dev/fuse is missing here, so fuseMissing is always reported");

    // The fixed places are a folder called rclone (skipped: not a file) and maybe the fake.
    const QString fixedDir = m_tools->path() + QStringLiteral("/fixed");
    // A folder with the right name must be passed over: it exists, but it cannot be run.
    QVERIFY(QDir().mkpath(fixedDir + QStringLiteral("/folder/rclone")));
    QStringList candidates{fixedDir + QStringLiteral("/folder/rclone")};
    if (rcloneInFixedPlace) {
        // Copied before the original may be removed below. The copy still records into the same
        // folder, since the script takes that from the environment and not from its own place.
        QVERIFY(QFile::copy(bin() + QStringLiteral("/rclone"), fixedDir + QStringLiteral("/rclone")));
        QVERIFY(QFile::setPermissions(fixedDir + QStringLiteral("/rclone"), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        candidates.append(fixedDir + QStringLiteral("/rclone"));
    }
    service().setRcloneCandidatesForTest(candidates);
    if (!rcloneOnPath)
        QVERIFY(QFile::remove(bin() + QStringLiteral("/rclone")));
    if (!fusermountOnPath)
        QVERIFY(QFile::remove(bin() + QStringLiteral("/fusermount3")));
    // The search path is about to shrink to the fake folder, so which has to be there in one form
    // or the other: the blank one, or a link to the system's.
    if (whichPrintsBlankLines)
        writeTool(QStringLiteral("which"), kBlankWhich);
    else
        QVERIFY(QFile::link(QStringLiteral("/usr/bin/which"), bin() + QStringLiteral("/which")));
    qputenv("PATH", bin().toUtf8()); // nothing of the system's search path

    QStringList found;
    for (MountBlocker blocker : awaitTask(service().blockers()))
        found.append(toString(blocker));
    QCOMPARE(found, expected);

    // An id stored beforehand shows whether a refused mount touches the stored list.
    m_env->seedPreference(QStringLiteral("kiv_desktop_mounted_pages"), QStringList{QStringLiteral("old")});
    const QString error =
        awaitError(service().mountSite(site(QStringLiteral("p1"), QStringLiteral("alpha.example"), QStringLiteral("tokA"))));
    if (expected.isEmpty()) {
        QCOMPARE(error, QString());
        QVERIFY(calls().contains(QStringLiteral("rclone mount")));
        QVERIFY(service().isMountedPage(QStringLiteral("p1")));
    } else {
        QCOMPARE(error, QStringLiteral("Bad state: Non si puo` montare: ") + expected.join(QStringLiteral(", ")));
        // Refused before any recording tool was run, obscure included, so a blocked mount neither
        // disturbs the mount table nor hands a token to a process.
        QCOMPARE(calls(), QStringList());
        QCOMPARE(remembered(), QStringList{QStringLiteral("old")});
        QVERIFY(!service().isMountedPage(QStringLiteral("p1")));
    }
    qputenv("PATH", bin().toUtf8() + ':' + m_savedPath);
}

void TestDesktopMountService::forcedUnmountOnlyWhenUmountFails_data()
{
    QTest::addColumn<QByteArray>("umountExit");
    QTest::addColumn<bool>("forced");
    QTest::newRow("umount succeeds") << QByteArray("0") << false;
    QTest::newRow("umount fails") << QByteArray("1") << true;
}

// Both rows must end the process after the mount is gone: terminating rclone first would put
// "rclone ended" ahead of the unmount calls.
void TestDesktopMountService::forcedUnmountOnlyWhenUmountFails()
{
    QFETCH(QByteArray, umountExit);
    QFETCH(bool, forced);
    QVERIFY_THROWS_NO_EXCEPTION(awaitTask(service().mountSite(site(QStringLiteral("p1"), QStringLiteral("alpha.example"), QStringLiteral("tokA")))));
    // Set once the mount stands, so it affects the unmount alone. The exit code 1 leaves the line
    // in the fake table, and fusermount3 has to clear it.
    put(QStringLiteral("umount.exit"), umountExit);
    const qsizetype before = calls().size();

    QVERIFY_THROWS_NO_EXCEPTION(awaitTask(service().unmountAll()));

    const QString mountPoint = service().volumePath();
    QStringList expected{QStringLiteral("umount ") + mountPoint};
    // The forced form is added only in the failing row. An exact comparison of the calls also
    // proves that it is not used after a umount that worked.
    if (forced)
        expected.append(QStringLiteral("fusermount3 -uz ") + mountPoint);
    expected.append(QStringLiteral("rclone ended"));
    QCOMPARE(callsSince(before), expected);
}

void TestDesktopMountService::unmountSite()
{
    const DriveCredentials alpha = site(QStringLiteral("p1"), QStringLiteral("alpha.example"), QStringLiteral("tokA"));
    const DriveCredentials beta = site(QStringLiteral("p2"), QStringLiteral("beta.example"), QStringLiteral("tokB"));
    QVERIFY_THROWS_NO_EXCEPTION(awaitTask(service().mountSites({alpha, beta})));
    qsizetype before = calls().size();

    // An id that is not mounted must not restart the disk for the others, hence no calls and an
    // unchanged list.
    QVERIFY_THROWS_NO_EXCEPTION(awaitTask(service().unmountSite(QStringLiteral("p9"))));
    QCOMPARE(callsSince(before), QStringList());
    QCOMPARE(remembered(), (QStringList{QStringLiteral("p1"), QStringLiteral("p2")}));

    QVERIFY_THROWS_NO_EXCEPTION(awaitTask(service().unmountSite(QStringLiteral("p1"))));
    // Taking p1 away costs one restart. Beta moves from site1 to site0, as the sections are
    // numbered afresh on each write and leave no gap.
    QCOMPARE(callsSince(before).count(QStringLiteral("rclone mount")), 1);
    QCOMPARE(read(QStringLiteral("config.seen")),
             siteSection(0, beta) + QStringLiteral("[lumeno]\ntype = combine\nupstreams = \"beta.example=site0:\"\n"));
    QVERIFY(!service().isMountedPage(QStringLiteral("p1")));
    QVERIFY(service().isMountedPage(QStringLiteral("p2")));
    QCOMPARE(remembered(), QStringList{QStringLiteral("p2")});

    before = calls().size();
    QVERIFY_THROWS_NO_EXCEPTION(awaitTask(service().unmountSite(QStringLiteral("p2"))));
    // With the last site gone there is nothing left to serve: the process is stopped, no new one
    // starts, and the configuration is deleted.
    QCOMPARE(callsSince(before), (QStringList{QStringLiteral("umount ") + service().volumePath(), QStringLiteral("rclone ended")}));
    QVERIFY(!service().isMountedPage(QStringLiteral("p2")));
    QCOMPARE(service().localPathFor(QStringLiteral("p2")), std::nullopt);
    QCOMPARE(remembered(), QStringList());
    QVERIFY(!QFile::exists(configPath()));
}

void TestDesktopMountService::mountSitesWithEmptyListDoesNothing()
{
    // The stored id is there to show that an empty list means "no change" and not "mount nothing",
    // which would have cleared it.
    m_env->seedPreference(QStringLiteral("kiv_desktop_mounted_pages"), QStringList{QStringLiteral("p1")});
    QVERIFY_THROWS_NO_EXCEPTION(awaitTask(service().mountSites({})));
    QCOMPARE(calls(), QStringList());
    QCOMPARE(remembered(), QStringList{QStringLiteral("p1")});
}

void TestDesktopMountService::overlappingChangesRunOneAfterAnother()
{
    const DriveCredentials alpha = site(QStringLiteral("p1"), QStringLiteral("alpha.example"), QStringLiteral("tokA"));
    const DriveCredentials beta = site(QStringLiteral("p2"), QStringLiteral("beta.example"), QStringLiteral("tokB"));
    // All three start before the first one ends.
    auto first = service().mountSite(alpha);
    auto second = service().mountSite(beta);
    // Asked for while p1 is perhaps not mounted yet. It must still take effect, so the id has to
    // be looked up when this change gets its turn and not when the call is made.
    auto third = service().unmountSite(QStringLiteral("p1"));
    awaitTask(std::move(first));
    awaitTask(std::move(second));
    awaitTask(std::move(third));

    const QString unmount = QStringLiteral("umount ") + service().volumePath();
    // Three changes in a row: p1 is obscured and mounted; for p2 the disk is unmounted, tokB
    // obscured and the disk mounted again; for the removal of p1 it is unmounted and mounted once
    // more. The last one needs no obscure, because tokB is already held. Changes running into each
    // other would mix this order.
    QCOMPARE(calls(), (QStringList{QStringLiteral("rclone obscure"), QStringLiteral("rclone mount"), unmount,
                                   QStringLiteral("rclone ended"), QStringLiteral("rclone obscure"),
                                   QStringLiteral("rclone mount"), unmount, QStringLiteral("rclone ended"),
                                   QStringLiteral("rclone mount")}));
    QCOMPARE(read(QStringLiteral("config.seen")),
             siteSection(0, beta) + QStringLiteral("[lumeno]\ntype = combine\nupstreams = \"beta.example=site0:\"\n"));
    QCOMPARE(remembered(), QStringList{QStringLiteral("p2")});
}

void TestDesktopMountService::refusesEntriesThatBreakTheConfiguration_data()
{
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("url");
    // The user name goes into the quoted upstreams value and the url onto a line of its own. A
    // line end would begin a new line in the file, here one that reads as a section, and a quote
    // would close the quoted value early.
    QTest::newRow("line feed in the user name") << QStringLiteral("beta\n[evil]") << QStringLiteral("https://d/");
    QTest::newRow("quote in the user name") << QStringLiteral("beta\"=x") << QStringLiteral("https://d/");
    QTest::newRow("carriage return in the url") << QStringLiteral("beta") << QStringLiteral("https://d/\r[evil]");
}

void TestDesktopMountService::refusesEntriesThatBreakTheConfiguration()
{
    QFETCH(QString, username);
    QFETCH(QString, url);
    QVERIFY_THROWS_NO_EXCEPTION(awaitTask(service().mountSite(site(QStringLiteral("p1"), QStringLiteral("alpha.example"), QStringLiteral("tokA")))));
    // The whole list is kept, not just its size, to show that the running disk was left alone: no
    // umount, no restart, no obscure.
    const QStringList before = calls();

    const QString error = awaitError(service().mountSite({QStringLiteral("p2"), url, username, QStringLiteral("tokB")}));

    QCOMPARE(error, QStringLiteral("Bad state: Nome utente o indirizzo del disco non validi per la configurazione"));
    QCOMPARE(calls(), before);
    QVERIFY(service().isMountedPage(QStringLiteral("p1")));
    QVERIFY(!service().isMountedPage(QStringLiteral("p2")));
    QCOMPARE(remembered(), QStringList{QStringLiteral("p1")});
}

void TestDesktopMountService::revealInFileManager()
{
    // Asked before anything is mounted, and again below for an id that is not mounted: both must
    // end quietly without opening a folder.
    QVERIFY_THROWS_NO_EXCEPTION(awaitTask(service().revealInFileManager(QStringLiteral("p1"))));
    QVERIFY_THROWS_NO_EXCEPTION(awaitTask(service().mountSite(site(QStringLiteral("p1"), QStringLiteral("alpha.example"), QStringLiteral("tokA")))));
    QVERIFY_THROWS_NO_EXCEPTION(awaitTask(service().revealInFileManager(QStringLiteral("p2"))));
    QVERIFY_THROWS_NO_EXCEPTION(awaitTask(service().revealInFileManager(QStringLiteral("p1"))));

    const QString opened = QStringLiteral("xdg-open ") + service().volumePath() + QStringLiteral("/alpha.example");
    // Retried because xdg-open may write its line after the task has ended. The exact list after
    // it then shows that the two other requests opened nothing.
    QTRY_VERIFY(calls().contains(opened));
    QCOMPARE(calls().filter(QStringLiteral("xdg-open")), QStringList{opened});
}

void TestDesktopMountService::stopKillsRcloneIgnoringTermination()
{
    // The fake ignores TERM completely and loops on, so only a kill can end it.
    put(QStringLiteral("mount.ignoresterm"));
    DesktopMountService::Timing timing;
    timing.pollInterval = std::chrono::milliseconds(20);
    // 300 ms instead of 5 s, so the service soon gives up waiting for a regular end.
    timing.stopWait = std::chrono::milliseconds(300);
    service().setTimingForTest(timing);
    QVERIFY_THROWS_NO_EXCEPTION(awaitTask(service().mountSite(site(QStringLiteral("p1"), QStringLiteral("alpha.example"), QStringLiteral("tokA")))));
    const QString pid = read(QStringLiteral("rclone.pid")).trimmed();
    // Proves that the recorded number belongs to a running process; without that, the last check
    // could pass for a wrong one.
    QVERIFY(QFileInfo::exists(QStringLiteral("/proc/") + pid));

    QVERIFY_THROWS_NO_EXCEPTION(awaitTask(service().unmountAll()));

    // The entry under /proc goes only when the process has ended and has been waited for, so one
    // that is killed but not collected fails here as well.
    QVERIFY(!QFileInfo::exists(QStringLiteral("/proc/") + pid));
}

void TestDesktopMountService::homeUnsetUsesTemporaryFolder()
{
    QTemporaryDir temp;
    qputenv("TMPDIR", temp.path().toUtf8());
    // Without HOME and XDG_DATA_HOME both the mount point and the configuration have to move below
    // TMPDIR.
    qunsetenv("HOME");
    qunsetenv("XDG_DATA_HOME");

    QCOMPARE(service().volumePath(), temp.path() + QStringLiteral("/Lumeno Kiv"));
    QVERIFY_THROWS_NO_EXCEPTION(awaitTask(service().mountSite(site(QStringLiteral("p1"), QStringLiteral("alpha.example"), QStringLiteral("tokA")))));

    const QStringList args = read(QStringLiteral("mount.args")).split(QLatin1Char('\n'));
    // Positions in the recorded arguments: 0 mount, 1 the remote, 2 the mount point, 3 --config, 4
    // its path.
    QCOMPARE(args.at(2), temp.path() + QStringLiteral("/Lumeno Kiv"));
    QCOMPARE(args.at(4), temp.path() + QStringLiteral("/.local/share/Lumeno Kiv/rclone.conf"));
    QVERIFY(QFileInfo(temp.path() + QStringLiteral("/Lumeno Kiv")).isDir());
    // Unmounted here and not left to cleanup, because the temporary folder is a local variable and
    // is deleted when the test returns.
    QVERIFY_THROWS_NO_EXCEPTION(awaitTask(service().unmountAll()));
    QVERIFY(!QFile::exists(args.at(4)));
}

void TestDesktopMountService::supportFolderInTheDataFolder_data()
{
    // The rows are built before init has made the environment, so a row cannot hold the home
    // folder; the test fills in {home} itself.
    QTest::addColumn<QString>("dataHome");  // $XDG_DATA_HOME; "-": unset
    QTest::addColumn<QString>("expected");  // below HOME
    QTest::newRow("XDG_DATA_HOME") << "{home}/data" << "/data/Lumeno Kiv";
    QTest::newRow("unset") << "-" << "/.local/share/Lumeno Kiv";
    // The XDG base directory rules accept absolute paths only, so a relative value is treated as
    // if the variable were unset.
    QTest::newRow("relative: ignored") << "data" << "/.local/share/Lumeno Kiv";
}

// The configuration and the log lie in the system's data folder, in a folder only the owner
// may enter; nothing goes to the macOS place.
void TestDesktopMountService::supportFolderInTheDataFolder()
{
    QFETCH(QString, dataHome);
    QFETCH(QString, expected);
    const QString home = QDir::homePath();
    if (dataHome == u"-")
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", QString(dataHome).replace(QStringLiteral("{home}"), home).toUtf8());

    QVERIFY_THROWS_NO_EXCEPTION(awaitTask(service().mountSite(site(QStringLiteral("p1"), QStringLiteral("alpha.example"), QStringLiteral("tokA")))));
    const QString folder = home + expected;
    const QStringList args = read(QStringLiteral("mount.args")).split(QLatin1Char('\n'));
    QCOMPARE(args.at(4), folder + QStringLiteral("/rclone.conf"));
    // The log's path is taken as the argument after --log-file, so this check does not depend on
    // the position of the option.
    QCOMPARE(args.at(args.indexOf(QStringLiteral("--log-file")) + 1), folder + QStringLiteral("/drive.log"));
    QVERIFY(QFile::exists(folder + QStringLiteral("/rclone.conf")));
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
        | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    // None of the six bits for group and others may be set; what the owner may do is not compared.
    QCOMPARE(QFileInfo(folder).permissions() & others, QFileDevice::Permissions());
    QVERIFY(!QFileInfo::exists(home + QStringLiteral("/Library")));
    QVERIFY_THROWS_NO_EXCEPTION(awaitTask(service().unmountAll()));
    QVERIFY(!QFile::exists(folder + QStringLiteral("/rclone.conf")));
}

void TestDesktopMountService::oldSupportFilesAreRemoved_data()
{
    QTest::addColumn<bool>("atMount");         // else they appear while mounted and go at the unmount
    QTest::addColumn<bool>("libraryHoldsMore");
    QTest::newRow("at the next mount") << true << false;
    QTest::newRow("at the next unmount") << false << false;
    // With something else inside, Library has to stay while the old folder in it still goes.
    QTest::newRow("at the next mount, the user's Library stays") << true << true;
}

// A configuration (with the drives' tokens) that an earlier version left in the macOS place goes
// at the next mount or unmount, with its log and the folders left empty.
void TestDesktopMountService::oldSupportFilesAreRemoved()
{
    QFETCH(bool, atMount);
    QFETCH(bool, libraryHoldsMore);
    const QString library = QDir::homePath() + QStringLiteral("/Library");
    const QString old = library + QStringLiteral("/Application Support/Lumeno Kiv");
    auto leaveOldFiles = [&] {
        QVERIFY(QDir().mkpath(old));
        for (const QString &name : {QStringLiteral("rclone.conf"), QStringLiteral("drive.log")}) {
            QFile file(old + u'/' + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("[site0]\ntype = webdav\npass = obscured\n");
        }
        // Fonts stands for anything the user keeps there; it is enough to make Library a folder
        // that is not empty.
        if (libraryHoldsMore)
            QVERIFY(QDir().mkpath(library + QStringLiteral("/Fonts")));
    };
    if (atMount)
        leaveOldFiles();
    QVERIFY_THROWS_NO_EXCEPTION(awaitTask(service().mountSite(site(QStringLiteral("p1"), QStringLiteral("alpha.example"), QStringLiteral("tokA")))));
    if (!atMount) {
        // Created after the mount has finished, so the mount cannot be what removes them: it has
        // to be the unmount.
        leaveOldFiles();
        QVERIFY_THROWS_NO_EXCEPTION(awaitTask(service().unmountAll()));
    }
    QVERIFY(!QFileInfo::exists(old + QStringLiteral("/rclone.conf")));
    QVERIFY(!QFileInfo::exists(old));
    QCOMPARE(QFileInfo::exists(library + QStringLiteral("/Fonts")), libraryHoldsMore);
    // An emptied Library goes with the rest, as it held nothing but the old files; with Fonts in
    // it, both are still there.
    QCOMPARE(QFileInfo::exists(library), libraryHoldsMore);
}

void TestDesktopMountService::oldSupportFilesAreNeverReachedThroughLinks_data()
{
    QTest::addColumn<QString>("linkedStep"); // the step of the old folder's path that links to the user's folder
    QTest::addColumn<bool>("filesAreLinks");
    const QString old = QStringLiteral("Library/Application Support/Lumeno Kiv");
    // The row that makes the others count: here the files must go, so a clean-up that does nothing
    // at all cannot pass the test.
    QTest::newRow("real folders and files: removed") << QString() << false;
    QTest::newRow("old folder links to the user's folder") << old << false;
    QTest::newRow("Application Support links to the user's folder") << QStringLiteral("Library/Application Support") << false;
    QTest::newRow("Library links to the user's folder") << QStringLiteral("Library") << false;
    QTest::newRow("the files link to the user's files") << QString() << true;
}

// Where the old folder, a folder above it or a file in it is a link into the user's own folders,
// the files there are the user's: a mount and an unmount leave them, and the links, alone.
void TestDesktopMountService::oldSupportFilesAreNeverReachedThroughLinks()
{
    QFETCH(QString, linkedStep);
    QFETCH(bool, filesAreLinks);
    const QString home = QDir::homePath();
    const QString oldFolder = QStringLiteral("Library/Application Support/Lumeno Kiv");
    const QString users = home + QStringLiteral("/Documents/mine");
    const QStringList names{QStringLiteral("rclone.conf"), QStringLiteral("drive.log")};

    // Where the files really lie, and the links that lead there.
    QString filesFolder = home + u'/' + oldFolder;
    QStringList links;
    if (!linkedStep.isEmpty()) {
        const QString link = home + u'/' + linkedStep;
        // Makes the folders above the link but not the link's own place, where a real folder would
        // stop the link from being created.
        QVERIFY(QDir().mkpath(QFileInfo(link).path()));
        QVERIFY(QDir().mkpath(users));
        QVERIFY(QFile::link(users, link));
        links.append(link);
        // The rest of the old path continues inside the user's folder. With "Library/Application
        // Support" as the link, "/Lumeno Kiv" is left, so the files lie in Documents/mine/Lumeno
        // Kiv; when the old folder itself is the link, nothing is left and they lie in mine
        // directly.
        filesFolder = users + oldFolder.mid(linkedStep.size());
    } else if (filesAreLinks) {
        filesFolder = users;
    }
    QVERIFY(QDir().mkpath(filesFolder));
    for (const QString &name : names) {
        QFile file(filesFolder + u'/' + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Each file holds its own name, so a file that was emptied, rewritten or swapped is
        // noticed, not just a deleted one.
        file.write("the user's own " + name.toUtf8());
    }
    if (filesAreLinks) {
        // The old folder is a real one in this row, and only its two entries are links.
        QVERIFY(QDir().mkpath(home + u'/' + oldFolder));
        for (const QString &name : names) {
            links.append(home + u'/' + oldFolder + u'/' + name);
            QVERIFY(QFile::link(users + u'/' + name, links.back()));
        }
    }
    // True for the first row only: no link on the way to the files, and the files themselves are
    // real.
    const bool removed = linkedStep.isEmpty() && !filesAreLinks;

    QVERIFY_THROWS_NO_EXCEPTION(awaitTask(service().mountSite(site(QStringLiteral("p1"), QStringLiteral("alpha.example"), QStringLiteral("tokA")))));
    // Both steps are run, since the old files may be removed at either of them.
    QVERIFY_THROWS_NO_EXCEPTION(awaitTask(service().unmountAll()));
    for (const QString &name : names) {
        // Looked up at their real place and not through the link, so a removed link cannot be
        // mistaken for a removed file.
        QFile file(filesFolder + u'/' + name);
        QCOMPARE(file.exists(), !removed);
        if (!removed) {
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), "the user's own " + name.toUtf8());
        }
    }
    // isSymLink() looks at the entry itself and not at its target, so it fails both when the link
    // is gone and when a real folder or file has taken its place.
    for (const QString &link : links)
        QVERIFY2(QFileInfo(link).isSymLink(), qPrintable(link));
    QCOMPARE(QFileInfo::exists(home + QStringLiteral("/Library")), !removed);
}

QTEST_GUILESS_MAIN(TestDesktopMountService)
#include "test_desktop_mount_service.moc"
