// Lists a folder of many files with three whole processes, in one run against the same server:
// kiv_drive_tool (WebDAVService::listItems), curl sending the same PROPFIND (credentials in the
// URL, -f), and, against `rclone serve webdav`, `rclone lsjson`. Each size is listed from
// `rclone serve webdav` and from nginx (its dav and dav-ext modules; skipped with a message where
// they are missing), both on loopback. Prints the median time and peak memory of each client and
// one kiv/curl ratio per server.
//
// Before that, in this process, the XML reader's fast path reads documents shaped against it
// (elements deep in one another that alternate prefixes while each declares one again; start
// tags of 60 KB arriving in small pieces) and ordinary listings of 50,000 entries, each timed
// against expat alone in the same run; then listings that hold one attribute or comment of 1 to
// 56 MB, each timed against an ordinary listing of the same size.
//
//   bench_webdav_listing [--files 1000,10000,50000] [--runs 7] [--servers rclone,nginx]
//                        [--measure xml,tokens,listing]
//
// Goals at 10,000 and 50,000 entries: kiv_drive_tool <= 1.5x curl against nginx and <= 1.2x
// against rclone, < 1x rclone lsjson; time and memory linear in the entries; peak memory above
// the process's base (its listing of an empty folder) <= 1x the reply's size. For the shaped
// documents: <= 1.5x expat alone at every depth and piece size. For one long token: <= 2x the
// ordinary listing at every size from 1 MB (a token that long is refused; one just shorter is read).
#include "child_process.h"
#include "support/hostile_xml.h"
#include "support/nginx_webdav_server.h"
#include "support/rclone_webdav_server.h"

#include <services/webdav_exception.h>
#include <services/webdav/webdav_multistatus.h>
#include <services/webdav/xml_event_stream.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace ChildProcess;
using namespace HostileXml;

namespace {

struct Tools {
    QString curl;
    QString rclone;
    QString kiv;
    int runs = 7;
};

void fillFolder(const QString &root, int files)
{
    QDir().mkpath(root + QStringLiteral("/empty"));
    QDir().mkpath(root + QStringLiteral("/many"));
    for (int i = 0; i < files; ++i) {
        QFile file(root + QStringLiteral("/many/report %1 été.txt").arg(i, 5, 10, QLatin1Char('0')));
        if (!file.open(QIODevice::WriteOnly))
            fail(QStringLiteral("cannot write ") + file.fileName());
        file.write(QByteArray::number(i));
    }
}

// Lists the server's "many" folder with every client and prints one line; `lsjsonPass` (the
// obscured password) adds rclone lsjson.
void compare(const Tools &tools, const char *serverName, int files, const QString &url, const QString &user,
             const QString &password, const QString &lsjsonPass)
{
    QTemporaryDir secrets;
    const QString tokenFile = writeTokenFile(secrets, password);
    const QString withCredentials = urlWithCredentials(url, user, password);
    const auto ours = [&](const QString &folder) {
        return spawn(tools.kiv, {url, user, QStringLiteral("list"), folder}, tokenFile);
    };
    const auto byCurl = [&] {
        return spawn(tools.curl, {"-s", "-f", "-X", "PROPFIND", "-H", "Depth: 1", withCredentials + QStringLiteral("many/")});
    };
    const auto byLsjson = [&] {
        return spawn(tools.rclone, {"lsjson", ":webdav:many", "--config", "/dev/null", "--webdav-url", url,
                                    "--webdav-user", user, "--webdav-pass", lsjsonPass});
    };
    // One untimed round warms the server's caches and the page cache for every client.
    const Run first = ours(QStringLiteral("/many/"));
    const qsizetype replyBytes = byCurl().output.size();
    if (!lsjsonPass.isEmpty())
        byLsjson();
    if (first.output.trimmed().toInt() != files)
        fail(QStringLiteral("kiv_drive_tool listed %1 entries, not %2").arg(QString::fromUtf8(first.output.trimmed())).arg(files));

    // Rounds alternate between the clients, so a change of load touches all of them alike.
    std::vector<double> baseMs, basePeak, kivMs, kivPeak, curlMs, curlPeak, lsMs, lsPeak;
    for (int i = 0; i < tools.runs; ++i) {
        const Run base = ours(QStringLiteral("/empty/"));
        basePeak.push_back(base.peakKiB / 1024.0);
        const Run kiv = ours(QStringLiteral("/many/"));
        kivMs.push_back(kiv.ms);
        kivPeak.push_back(kiv.peakKiB / 1024.0);
        const Run curl = byCurl();
        curlMs.push_back(curl.ms);
        curlPeak.push_back(curl.peakKiB / 1024.0);
        if (!lsjsonPass.isEmpty()) {
            const Run ls = byLsjson();
            lsMs.push_back(ls.ms);
            lsPeak.push_back(ls.peakKiB / 1024.0);
        }
    }
    const double kiv = median(kivMs), curl = median(curlMs);
    const double aboveBase = (median(kivPeak) - median(basePeak)) * 1024 * 1024;
    if (lsjsonPass.isEmpty()) {
        std::printf("%-6s %8d %10.0f | %9.1f %9.1f %9s | %8.2f %8s | %9.1f %9.1f %9s | %10.2f\n", serverName, files,
                    replyBytes / 1024.0, kiv, curl, "-", kiv / curl, "-", median(kivPeak), median(curlPeak), "-",
                    aboveBase / replyBytes);
    } else {
        std::printf("%-6s %8d %10.0f | %9.1f %9.1f %9.1f | %8.2f %8.2f | %9.1f %9.1f %9.1f | %10.2f\n", serverName, files,
                    replyBytes / 1024.0, kiv, curl, median(lsMs), kiv / curl, kiv / median(lsMs), median(kivPeak),
                    median(curlPeak), median(lsPeak), aboveBase / replyBytes);
    }
    std::fflush(stdout);
}

// Counts the elements and drops the rest: what reading costs without a reader's own work.
struct ElementCount : XmlEvents {
    void start(QByteArrayView) override { ++elements; }
    void end(QByteArrayView) override {}
    void text(QByteArrayView) override {}
    qint64 elements = 0;
};

// A listing of `entries` files as servers write it; `perResponse` declares the prefixes of some
// properties again on every response, as some servers do.
QByteArray ordinaryListing(int entries, bool perResponse)
{
    QByteArray document = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<D:multistatus xmlns:D=\"DAV:\""
                          + QByteArray(perResponse ? ">\n" : " xmlns:lp1=\"DAV:\" xmlns:lp2=\"urn:x\">\n");
    const QByteArray opening = perResponse ? "<D:response xmlns:lp1=\"DAV:\" xmlns:lp2=\"urn:x\">" : "<D:response>";
    for (int i = 0; i < entries; ++i) {
        const QByteArray n = QByteArray::number(i);
        document += opening + "<D:href>/many/report%20" + n + "%20%C3%A9t%C3%A9.txt</D:href>\n<D:propstat><D:prop>\n"
                    "<lp1:resourcetype/><lp1:getcontentlength>" + n + "</lp1:getcontentlength>\n"
                    "<lp1:getlastmodified>Thu, 17 Dec 2026 20:00:00 GMT</lp1:getlastmodified>\n"
                    "<lp2:executable>F</lp2:executable><D:getcontenttype>text/plain</D:getcontenttype>\n"
                    "</D:prop>\n<D:status>HTTP/1.1 200 OK</D:status>\n</D:propstat>\n</D:response>\n";
    }
    return document + "</D:multistatus>\n";
}

QList<QByteArray> piecesOf(const QByteArray &bytes, qsizetype size)
{
    QList<QByteArray> pieces;
    for (qsizetype at = 0; at < bytes.size(); at += size)
        pieces.append(bytes.mid(at, size));
    return pieces;
}

// Milliseconds to read `pieces` with the XML reader, its fast path or expat alone.
double readXml(const QList<QByteArray> &pieces, bool fastPath)
{
    ElementCount events;
    const double start = nowMs();
    XmlEventStream stream(events, fastPath);
    for (const QByteArray &piece : pieces)
        stream.feed(piece);
    stream.finish();
    const double ms = nowMs() - start;
    if (events.elements == 0)
        fail(QStringLiteral("no element read"));
    return ms;
}

// Tells `refused` when the reader refused the listing, rather than raising.
double readListingOrRefusal(const QList<QByteArray> &pieces, bool *refused)
{
    const double start = nowMs();
    WebDAVMultistatus::ListingReader reader(QStringLiteral("/"), QStringLiteral("/"));
    for (const QByteArray &piece : pieces)
        reader.feed(piece);
    try {
        reader.finish();
    } catch (const WebDAVException &) {
        if (!refused)
            throw;
        *refused = true;
    }
    return nowMs() - start;
}

double readListing(const QList<QByteArray> &pieces)
{
    return readListingOrRefusal(pieces, nullptr);
}

double readUsedBytes(const QList<QByteArray> &pieces)
{
    const double start = nowMs();
    WebDAVMultistatus::quota(pieces.join());
    return nowMs() - start;
}

// Times `reader` against expat alone over the same pieces, by turns, and prints one line.
template<typename Reader>
void againstExpat(const char *shape, const QString &size, const QList<QByteArray> &pieces, int runs, Reader reader)
{
    qsizetype bytes = 0;
    for (const QByteArray &piece : pieces)
        bytes += piece.size();
    std::vector<double> ours, expat;
    for (int i = 0; i < runs; ++i) {
        ours.push_back(reader(pieces));
        expat.push_back(readXml(pieces, false));
    }
    std::printf("%-37s %-13s %8.0f | %9.2f %9.2f | %6.2f\n", shape, qPrintable(size), bytes / 1024.0, median(ours),
                median(expat), median(ours) / median(expat));
    std::fflush(stdout);
}

void shapedDocuments(int runs)
{
    std::printf("Shaped documents in this process against expat alone (median of %d alternating runs)\n", runs);
    std::printf("%-37s %-13s %8s | %9s %9s | %6s\n", "reader and shape", "size", "KiB", "ours ms", "expat ms", "ratio");
    const auto fastPath = [](const QList<QByteArray> &pieces) { return readXml(pieces, true); };
    for (const int depth : {10000, 20000, 40000}) {
        const QList<QByteArray> whole{alternatingPrefixes(depth)};
        const QString size = QStringLiteral("depth %1").arg(depth);
        againstExpat("fast path, alternating prefixes", size, whole, runs, fastPath);
        againstExpat("listing, alternating prefixes", size, whole, runs, readListing);
        againstExpat("used bytes, alternating prefixes", size, whole, runs, readUsedBytes);
    }
    for (const bool perResponse : {false, true}) {
        const QList<QByteArray> pieces = piecesOf(ordinaryListing(50000, perResponse), 16 * 1024);
        const QString size = QStringLiteral("16 KiB pieces");
        if (perResponse) {
            againstExpat("fast path, prefixes on each response", size, pieces, runs, fastPath);
            againstExpat("listing, prefixes on each response", size, pieces, runs, readListing);
        } else {
            againstExpat("fast path, prefixes on the root", size, pieces, runs, fastPath);
            againstExpat("listing, prefixes on the root", size, pieces, runs, readListing);
        }
    }
    const QByteArray tags = longStartTags(8, 60 * 1024);
    for (const qsizetype pieceSize : {8, 64, 1024}) {
        const QList<QByteArray> pieces = piecesOf(tags, pieceSize);
        const QString size = QStringLiteral("%1 B pieces").arg(pieceSize);
        againstExpat("fast path, 60 KB start tags", size, pieces, runs, fastPath);
        againstExpat("listing, 60 KB start tags", size, pieces, runs, readListing);
    }
    std::printf("Goal: ratio <= 1.50 on every line\n\n");
}

// A listing whose middle response holds one token of `size` bytes (an attribute or a comment)
// between 100 ordinary entries on either side.
QByteArray listingWithLongToken(qsizetype size, bool comment)
{
    const QByteArray before = ordinaryListing(100, false);
    const QByteArray entries = before.sliced(before.indexOf("<D:response>"));
    const QByteArray token = comment ? "<!--" + QByteArray(size, 'x') + "-->"
                                     : "<D:displayname a=\"" + QByteArray(size, 'x') + "\"/>";
    QByteArray document = before.first(before.lastIndexOf("</D:multistatus>"));
    document += "<D:response><D:href>/many/odd</D:href>\n<D:propstat><D:prop>" + token
                + "<D:resourcetype/></D:prop>\n<D:status>HTTP/1.1 200 OK</D:status>\n</D:propstat>\n</D:response>\n";
    return document + entries;
}

// The listing reader over one very long token against an ordinary listing of the same size, both
// in the pieces a network reply comes in.
void longTokens(int runs)
{
    std::printf("One long token in a listing against an ordinary listing of the same size, 16 KiB pieces"
                " (median of %d alternating runs)\n", runs);
    std::printf("%-37s %-13s %8s | %9s %9s | %6s | %s\n", "shape", "size", "KiB", "token ms", "plain ms", "ratio",
                "outcome");
    const qsizetype perEntry = (ordinaryListing(1000, false).size() - ordinaryListing(0, false).size()) / 1000;
    for (const bool comment : {false, true}) {
        // Just under the longest token a reader takes, then well over it.
        for (const qsizetype kilobytes : {1020, 1024, 8 * 1024, 32 * 1024, 56 * 1024}) {
            const QByteArray withToken = listingWithLongToken(kilobytes * 1024, comment);
            const QList<QByteArray> tokenPieces = piecesOf(withToken, 16 * 1024);
            const QList<QByteArray> plainPieces =
                piecesOf(ordinaryListing(int(withToken.size() / perEntry), false), 16 * 1024);
            std::vector<double> token, plain;
            bool refused = false;
            for (int i = 0; i < runs; ++i) {
                token.push_back(readListingOrRefusal(tokenPieces, &refused));
                plain.push_back(readListing(plainPieces));
            }
            std::printf("%-37s %-13s %8.0f | %9.1f %9.1f | %6.2f | %s\n",
                        comment ? "listing, one long comment" : "listing, one long attribute",
                        qPrintable(kilobytes % 1024 ? QStringLiteral("%1 KiB").arg(kilobytes)
                                                    : QStringLiteral("%1 MB").arg(kilobytes / 1024)),
                        withToken.size() / 1024.0, median(token), median(plain), median(token) / median(plain),
                        refused ? "refused" : "read");
            std::fflush(stdout);
        }
    }
    std::printf("Goal: ratio <= 2.00 on every line from 1 MB\n\n");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({"files", "Files in the listed folder, comma-separated sizes.", "counts", "1000,10000,50000"});
    parser.addOption({"runs", "Timed runs of each client.", "count", "7"});
    parser.addOption({"servers", "Servers to list from, comma-separated: rclone, nginx.", "names", "rclone,nginx"});
    parser.addOption({"measure",
                      "What to measure, comma-separated: xml (shaped documents in this process), tokens (one long "
                      "token in a listing, in this process), listing.",
                      "parts", "xml,tokens,listing"});
    parser.process(app);
    Tools tools;
    tools.runs = std::max(1, parser.value("runs").toInt());
    const QStringList measured = parser.value("measure").split(u',');
    if (measured.contains(QStringLiteral("xml")))
        shapedDocuments(tools.runs);
    if (measured.contains(QStringLiteral("tokens")))
        longTokens(tools.runs);
    if (!measured.contains(QStringLiteral("listing")))
        return 0;
    tools.curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
    tools.rclone = RcloneWebdavServer::rcloneProgram();
    tools.kiv = QCoreApplication::applicationDirPath() + QStringLiteral("/kiv_drive_tool");
    if (tools.curl.isEmpty() || tools.rclone.isEmpty() || !QFile::exists(tools.kiv))
        fail(QStringLiteral("curl, rclone and kiv_drive_tool are needed"));
    const QStringList servers = parser.value("servers").split(u',');
    const bool withNginx = servers.contains(QStringLiteral("nginx")) && NginxWebdavServer::missing().isEmpty();
    if (servers.contains(QStringLiteral("nginx")) && !withNginx)
        std::printf("nginx: skipped, %s\n", qPrintable(NginxWebdavServer::missing()));

    std::printf("Whole-process listing over loopback (median of %d alternating runs; memory = peak resident)\n", tools.runs);
    std::printf("%-6s %8s %10s | %9s %9s %9s | %8s %8s | %9s %9s %9s | %10s\n", "server", "entries", "reply KiB", "kiv ms",
                "curl ms", "lsjson ms", "kiv/curl", "kiv/ls", "kiv MiB", "curl MiB", "ls MiB", "above/rep");
    for (const QString &countText : parser.value("files").split(u',')) {
        const int files = countText.toInt();
        if (servers.contains(QStringLiteral("rclone"))) {
            RcloneWebdavServer server;
            fillFolder(server.rootDir(), files);
            if (!server.start())
                fail(server.errorText());
            QProcess obscure;
            obscure.start(tools.rclone, {QStringLiteral("obscure"), QStringLiteral("-")});
            obscure.write(server.password().toUtf8() + '\n');
            obscure.closeWriteChannel();
            obscure.waitForFinished();
            const QString obscured = QString::fromUtf8(obscure.readAllStandardOutput()).trimmed();
            compare(tools, "rclone", files, server.url(), server.user(), server.password(), obscured);
        }
        if (withNginx) {
            NginxWebdavServer server;
            if (!server.start())
                fail(server.errorText());
            fillFolder(server.rootDir(), files);
            compare(tools, "nginx", files, server.url(), server.user(), server.password(), {});
        }
    }
    std::printf("Goals at 10,000 and 50,000: kiv/curl <= 1.50 (nginx), <= 1.20 (rclone); kiv/ls < 1.00; above/rep <= 1.00\n");
    return 0;
}
