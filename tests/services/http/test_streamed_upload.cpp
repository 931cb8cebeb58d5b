// A file body sent by the request layer's own writer: what goes out, how each answer is read,
// redirects, bounds, early refusals, a file that shrinks, and https.
#include "support/await_task.h"
#include "support/byte_pieces.h"
#include "support/fake_webdav_server.h"
#include "support/squid_proxy.h"

#include <services/http/http_request.h>
#include <services/http/proxy_route.h>
#include <services/http/streamed_upload.h>
#include <services/http/upload_file_device.h>

#include <QElapsedTimer>
#include <QFile>
#include <QNetworkProxy>
#include <QProcess>
#include <QScopeGuard>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

using namespace std::chrono_literals;
using Response = FakeWebdavServer::Response;

// Lets a table column hold a Response, so that answers_data() and bothSendersAgree_data() can give
// the server's reply row by row. It has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(FakeWebdavServer::Response)

namespace {

using BytePieces::pattern;

// The caller's headers for the requests below. Tests compare them on the server's side, also after
// a redirect and behind a proxy, so a changed value has to be changed in those checks too.
const HttpRequest::Headers kHeaders{{"Authorization", "Basic dTpw"}, {"Content-Type", "application/octet-stream"}};

// Flattens both outcomes of a request, an answer or a raised Failure, so that tests can compare
// fields without a try block of their own. After an answer the error is empty and kind keeps its
// default, which then means nothing; after a failure the status stays -1 and body and headers stay
// empty.
struct Result {
    int status = -1;  // -1: a failure was raised
    QByteArray body;
    HttpRequest::Headers headers;
    QString error;
    HttpRequest::Failure::Kind kind = HttpRequest::Failure::Kind::transport;
    QNetworkReply::NetworkError code = QNetworkReply::NoError;

    // Header names are compared without regard to case and the first match wins. A missing header
    // and an empty one both give an empty array.
    QByteArray header(const QByteArray &name) const
    {
        for (const auto &[key, value] : headers)
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                return value;
        return {};
    }
};

enum class Sender { requestLayer, manager };

// The file PUT by the request layer (our own connection), or by the shared manager alone.
Result put(const QUrl &url, const QString &path, HttpRequest::Options options = {}, Sender sender = Sender::requestLayer)
{
    // The options carry only a pointer to this device, so it has to stay alive until awaitTask()
    // has returned or thrown.
    UploadFileDevice file(path);
    // Stops the whole run, since a file that cannot be opened would otherwise look like a failed
    // upload. The QVERIFY macros return without a value and so do not fit a function that returns
    // a Result.
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot open the file to upload");
    // Replaces a body device the caller may have set. The options were taken by value, so the
    // caller's own copy stays as it was.
    options.bodyDevice = &file;
    Result result;
    try {
        HttpRequest::Answer answer = awaitTask(sender == Sender::manager ? HttpRequest::sendThroughManager("PUT", url, kHeaders, options)
                                                                         : HttpRequest::send("PUT", url, kHeaders, options));
        result.status = answer.status;
        result.body = answer.body;
        result.headers = answer.headers;
    } catch (const HttpRequest::Failure &failure) {
        result.error = failure.message();
        result.kind = failure.kind();
        result.code = failure.error();
    }
    return result;
}

// Builds an ordinary answer by position, so the order of Response's members matters here. The last
// value is the optional that the "cut short" row sets to 1000 to announce more than it sends; it
// is left empty here.
Response answer(int status, const QByteArray &body = {}, QList<QPair<QByteArray, QByteArray>> headers = {})
{
    return Response{status, body, std::move(headers), false, std::nullopt};
}

// For answers whose exact bytes are the point of the test: chunk framing, interim heads, bare line
// feeds or something that is not HTTP.
Response raw(const QByteArray &bytes)
{
    Response response;
    response.raw = bytes;
    return response;
}

// Why the https tests cannot run here; empty when they can.
QString tlsMissing()
{
    // The text returned here becomes the reason shown for the skipped test, so an empty string is
    // what lets the test go on.
    if (!QSslSocket::supportsSsl())
        return QStringLiteral("no TLS backend");
    if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty())
        return QStringLiteral("openssl is needed to make the test's certificate");
    return {};
}

// A certificate of its own and its key, made by openssl for `altName` ("IP:127.0.0.1",
// "DNS:kiv-drive.test"); both null when openssl fails.
struct Identity {
    QSslCertificate certificate;
    QSslKey key;
};

Identity makeIdentity(const QString &commonName, const QString &altName)
{
    // The directory and both files vanish when this function returns, so the certificate and key
    // are loaded into memory before that.
    QTemporaryDir keys;
    QProcess make;
    make.start(QStandardPaths::findExecutable(QStringLiteral("openssl")),
               {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=" + commonName, "-addext",
                "subjectAltName=" + altName, "-keyout", keys.filePath("key.pem"), "-out", keys.filePath("cert.pem")});
    // A program that fails to start and one that takes longer than 30 s both make
    // waitForFinished() return false, so the exit code is read only after a real finish.
    if (!make.waitForFinished(30000) || make.exitCode() != 0)
        return Identity();
    QFile certFile(keys.filePath("cert.pem"));
    QFile keyFile(keys.filePath("key.pem"));
    if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly))
        return Identity();
    // The algorithm has to agree with the rsa:2048 asked for above; with another one the key would
    // not load and would come back null.
    return {QSslCertificate(&certFile, QSsl::Pem), QSslKey(&keyFile, QSsl::Rsa, QSsl::Pem)};
}

// While it lives, the default TLS configuration also trusts `certificate`, when asked to.
class TrustScope {
public:
    // The former configuration is saved even when nothing is to be trusted, so the destructor can
    // restore it without asking which case it was.
    TrustScope(const QSslCertificate &certificate, bool trusted) : m_before(QSslConfiguration::defaultConfiguration())
    {
        if (!trusted)
            return;
        // The change is made on a copy and then installed as the default, which connections pick
        // up when they are set up. The scope therefore has to begin before the request it is meant
        // for.
        QSslConfiguration configuration = m_before;
        configuration.addCaCertificate(certificate);
        QSslConfiguration::setDefaultConfiguration(configuration);
    }
    ~TrustScope() { QSslConfiguration::setDefaultConfiguration(m_before); }
    // A copy would restore the old configuration a second time, possibly while another scope is in
    // force.
    TrustScope(const TrustScope &) = delete;
    TrustScope &operator=(const TrustScope &) = delete;

private:
    QSslConfiguration m_before;
};

// While it lives, `proxy` is the application's proxy.
class ProxyScope {
public:
    explicit ProxyScope(const QNetworkProxy &proxy) { QNetworkProxy::setApplicationProxy(proxy); }
    // Puts back Qt's default and not the proxy that was set before, so these scopes cannot be
    // nested: the end of an inner one would also cancel the outer one.
    ~ProxyScope() { QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::DefaultProxy)); }
    ProxyScope(const ProxyScope &) = delete;
    ProxyScope &operator=(const ProxyScope &) = delete;
};

// An https server on 127.0.0.1 with a certificate of its own: takes a request and answers 201.
class TlsServer : public QObject {
public:
    // The server starts from the default TLS configuration of the moment and adds its own
    // certificate and key. Port 0 lets the system choose a free port, which url() and port() read
    // back.
    TlsServer(const QSslCertificate &certificate, const QSslKey &key)
    {
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificate(certificate);
        configuration.setPrivateKey(key);
        m_server.setSslConfiguration(configuration);
        m_server.listen(QHostAddress::LocalHost, 0);
        // A QSslServer queues a socket once its TLS handshake is done, and this signal tells of
        // that, whereas newConnection can come earlier. A client that refuses the certificate
        // therefore leaves no body behind.
        connect(&m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
            // One signal may stand for several queued sockets, so the queue is emptied until it
            // returns null.
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QIODevice::readyRead, this, [this, socket] { take(socket); });
            }
        });
    }
    // The host can be replaced by a name that only a proxy resolves, as tunnel() does; the port
    // stays the real one, and the certificate is then checked against that name.
    QUrl url(const QString &host = QStringLiteral("127.0.0.1")) const
    {
        return QUrl(QStringLiteral("https://%1:%2/up/file.bin").arg(host).arg(m_server.serverPort()));
    }
    quint16 port() const { return m_server.serverPort(); }
    const QByteArrayList &bodies() const { return m_bodies; }

private:
    // Runs at each arrival of bytes and returns until head and body are complete, so a request may
    // come in pieces of whatever size. The buffer is shared by the connections, so requests have
    // to come one after another.
    void take(QTcpSocket *socket)
    {
        m_buffer += socket->readAll();
        const qsizetype end = m_buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const qsizetype at = m_buffer.toLower().indexOf("content-length:");
        // 15 is the length of "content-length:". For "Content-Length: 12" at position 0 the
        // carriage return is at 18, so 3 characters are cut out, " 12", and trimmed to 12. The
        // search runs on a lower-cased copy, whose positions are the same as the original's.
        const qint64 length = m_buffer.mid(at + 15, m_buffer.indexOf('\r', at) - at - 15).trimmed().toLongLong();
        // The whole request is the head, the 4 bytes of the blank line's ending and the body: with
        // the ending found at 100 and a length of 12, 116 bytes are needed.
        if (m_buffer.size() < end + 4 + length)
            return;
        m_bodies << m_buffer.mid(end + 4, length);
        m_buffer.clear();
        socket->write("HTTP/1.1 201 Created\r\nContent-Length: 0\r\n\r\n");
        // disconnectFromHost() first lets the pending answer go out and closes afterwards, so the
        // client gets all of it.
        socket->disconnectFromHost();
    }

    QSslServer m_server;
    QByteArray m_buffer;
    QByteArrayList m_bodies;
};

// Once a request is whole, sends `piece` one byte every `intervalMs`, or all of it again and again
// (interim answers), then closes; after 20 s at most.
class TricklingServer : public QObject {
public:
    explicit TricklingServer(QByteArray piece, int intervalMs = 1, bool repeat = false)
        : m_piece(std::move(piece)), m_intervalMs(intervalMs), m_repeat(repeat)
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            QTcpSocket *socket = m_server.nextPendingConnection();
            socket->setParent(this);
            // Switches off the joining of small packets, so that single bytes travel separately
            // and the client really sees the answer split.
            socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            connect(socket, &QIODevice::readyRead, this, [this, socket] { take(socket); });
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/a.bin").arg(m_server.serverPort())); }
    // What the last connection sent.
    QByteArray received() const { return m_received; }
    int requests() const { return m_requests; }

private:
    void take(QTcpSocket *socket)
    {
        // Bytes that arrive after a request was complete must not start a second timer on the same
        // socket, so the socket itself carries the mark.
        if (socket->property("answering").toBool())
            return;
        // A new connection starts with an empty buffer, which is why received() tells of the
        // latest one only. The remembered pointer is compared and never followed, so it does no
        // harm once its socket is gone.
        if (socket != m_last) {
            m_last = socket;
            m_received.clear();
        }
        m_received += socket->readAll();
        const qsizetype end = m_received.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const qsizetype at = m_received.toLower().indexOf("content-length:");
        // A request without a length header, such as a MOVE without a body, counts as complete at
        // the end of its head.
        const qint64 length = at < 0 ? 0 : m_received.mid(at + 15, m_received.indexOf('\r', at) - at - 15).trimmed().toLongLong();
        if (m_received.size() < end + 4 + length)
            return;
        ++m_requests;
        socket->setProperty("answering", true);
        auto *timer = new QTimer(socket);
        // QElapsedTimer is no QObject and has no parent to delete it, so its end is tied to the
        // timer's, and the timer belongs to the socket. All three go together.
        auto *clock = new QElapsedTimer;
        clock->start();
        connect(timer, &QTimer::destroyed, [clock] { delete clock; });
        // The position is kept inside the lambda, so each connection starts at the first byte of
        // the piece. With the socket as context, the calls end when it is destroyed.
        connect(timer, &QTimer::timeout, socket, [this, socket, timer, clock, sent = qsizetype(0)]() mutable {
            // A piece sent once ends after its last byte; a repeated one has no last byte and is
            // ended by the 20 s limit alone.
            if ((!m_repeat && sent == m_piece.size()) || clock->elapsed() > 20000) {
                timer->stop();
                socket->disconnectFromHost();
                return;
            }
            socket->write(m_repeat ? m_piece : m_piece.mid(sent++, 1));
            // Hands the byte to the system now, so that it is not gathered with the next one in
            // Qt's write buffer.
            socket->flush();
        });
        timer->start(m_intervalMs);
    }

    QTcpServer m_server;
    QByteArray m_piece;
    int m_intervalMs;
    bool m_repeat;
    QTcpSocket *m_last = nullptr;
    QByteArray m_received;
    int m_requests = 0;
};

} // namespace

class TestStreamedUpload : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void requestAsSent();
    void answers_data();
    void answers();
    void answerInPieces();
    void earlyAnswer_data();
    void earlyAnswer();
    void redirects_data();
    void redirects();
    void bothSendersAgree_data();
    void bothSendersAgree();
    void redirectsEndlessly();
    void bounds_data();
    void bounds();
    void refused();
    void fileShrinks();
    void https_data();
    void https();
    void stoppedMidway_data();
    void stoppedMidway();
    void trickledHead_data();
    void trickledHead();
    void routes_data();
    void routes();
    void throughProxy_data();
    void throughProxy();
    void tunnel_data();
    void tunnel();
    void proxyKindNotSpoken();

private:
    QString writeFile(const QString &name, const QByteArray &bytes);
    QTemporaryDir m_dir;
};

void TestStreamedUpload::initTestCase()
{
    // A failure here makes QtTest skip the test functions, none of which could write its file
    // without the directory.
    QVERIFY(m_dir.isValid());
}

// Writes the bytes under the shared temporary directory and returns the full path. A file of the
// same name is replaced, which lets a test reuse its name from row to row. The QFile is closed on
// return, so the bytes are on disk before an upload opens the path.
QString TestStreamedUpload::writeFile(const QString &name, const QByteArray &bytes)
{
    const QString path = m_dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write the file to upload");
    return path;
}

// The request line, Host, the caller's headers and the length, then the file whole in several
// pieces; the answer's status, headers and body come back.
void TestStreamedUpload::requestAsSent()
{
    // 3,145,745 bytes: enough for several pieces, and odd, so the last piece is shorter than an
    // even-sized one and the handling of the remainder is covered too.
    const QByteArray content = pattern(3 * 1024 * 1024 + 17);
    const QString path = writeFile(QStringLiteral("sent.bin"), content);
    FakeWebdavServer server([](const FakeWebdavServer::Request &) { return answer(201, "stored", {{"X-Id", "7"}}); });

    const Result result = put(QUrl(server.url(QStringLiteral("/up/a%20b%C3%A9.txt?v=1#part"))), path);
    QCOMPARE(result.error, QString());
    QCOMPARE(result.status, 201);
    QCOMPARE(result.body, QByteArray("stored"));
    QCOMPARE(result.header("x-id"), QByteArray("7"));

    QCOMPARE(server.requests().size(), 1);
    const FakeWebdavServer::Request &sent = server.requests().first();
    QCOMPARE(sent.method, QByteArray("PUT"));
    // The percent-encoding goes out as it was written and the query is kept, but the fragment
    // "#part" stays with the client.
    QCOMPARE(sent.target, QByteArray("/up/a%20b%C3%A9.txt?v=1"));
    // The port belongs in Host because the test server does not listen on http's default port.
    QCOMPARE(sent.headers.value("host"), "127.0.0.1:" + QByteArray::number(server.port()));
    QCOMPARE(sent.headers.value("authorization"), QByteArray("Basic dTpw"));
    QCOMPARE(sent.headers.value("content-type"), QByteArray("application/octet-stream"));
    QCOMPARE(sent.headers.value("content-length"), QByteArray::number(content.size()));
    QVERIFY(sent.body == content);
}

void TestStreamedUpload::answers_data()
{
    QTest::addColumn<Response>("response");
    QTest::addColumn<qint64>("bodyLimit");  // 0: none
    QTest::addColumn<int>("status");        // -1: a failure
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("error");     // the failure's text, or its start when it ends in ": "

    QTest::newRow("length") << answer(201, "made") << qint64(0) << 201 << QByteArray("made") << QString();
    QTest::newRow("no body") << answer(204) << qint64(0) << 204 << QByteArray() << QString();
    QTest::newRow("chunked, with an extension and a trailer")
        << raw("HTTP/1.1 201 Created\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nchun\r\n3;x=y\r\nked\r\n0\r\nT: 1\r\n\r\n")
        << qint64(0) << 201 << QByteArray("chunked") << QString();
    // Only the third head counts. Its 507 comes back as an ordinary answer: an error status raises
    // no failure in this layer.
    QTest::newRow("interim answers skipped")
        << raw("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 102 Processing\r\nX: y\r\n\r\nHTTP/1.1 507 Full\r\nContent-Length: 4\r\n\r\nfull")
        << qint64(0) << 507 << QByteArray("full") << QString();
    // With neither a length nor chunks, the close is what ends the body. The two rows that are cut
    // short show the opposite: once a length or a chunk size is known, an early close is a
    // failure.
    QTest::newRow("body up to the close") << raw("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\nto the end")
                                          << qint64(0) << 200 << QByteArray("to the end") << QString();
    QTest::newRow("bare line feeds") << raw("HTTP/1.1 201 Created\nContent-Length: 2\n\nok") << qint64(0) << 201
                                     << QByteArray("ok") << QString();
    QTest::newRow("cut short") << Response{200, "part", {}, false, 1000} << qint64(0) << -1 << QByteArray()
                               << QStringLiteral("The remote host closed the connection");
    // The chunk size is hexadecimal, so 10 announces 16 bytes, of which 3 arrive before the close.
    QTest::newRow("chunked, cut short") << raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\nabc")
                                        << qint64(0) << -1 << QByteArray()
                                        << QStringLiteral("The remote host closed the connection");
    QTest::newRow("not HTTP") << raw("SSH-2.0-OpenSSH\r\n\r\n") << qint64(0) << -1 << QByteArray()
                              << QStringLiteral("The server's answer is not HTTP.");
    QTest::newRow("bad chunk size") << raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n")
                                    << qint64(0) << -1 << QByteArray() << QStringLiteral("The server's answer is not valid HTTP.");
    // The limit itself is still allowed: 10 bytes pass and 11 do not.
    QTest::newRow("exactly the limit") << answer(200, QByteArray(10, 'a')) << qint64(10) << 200 << QByteArray(10, 'a') << QString();
    QTest::newRow("longer than the limit") << answer(200, QByteArray(11, 'a')) << qint64(10) << -1 << QByteArray()
                                           << QStringLiteral("The server's answer is larger than 10 bytes.");
    // Only one byte is sent, so it is the announced length that breaks the limit. At 8,589,934,592
    // it would also become 0 if cut down to 32 bits.
    QTest::newRow("announced past the limit") << Response{200, "a", {}, false, Q_INT64_C(1) << 33} << qint64(10) << -1
                                              << QByteArray() << QStringLiteral("The server's answer is larger than 10 bytes.");
    // Each chunk of 6 fits into the limit of 10 by itself; the sum of 12 is what has to be
    // refused.
    QTest::newRow("chunked past the limit")
        << raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n6\r\nabcdef\r\n6\r\nghijkl\r\n0\r\n\r\n") << qint64(10) << -1
        << QByteArray() << QStringLiteral("The server's answer is larger than 10 bytes.");
}

void TestStreamedUpload::answers()
{
    QFETCH(Response, response);
    QFETCH(qint64, bodyLimit);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, error);
    const QByteArray content = pattern(200 * 1024);
    const QString path = writeFile(QStringLiteral("answers.bin"), content);
    FakeWebdavServer server([response](const FakeWebdavServer::Request &) { return response; });
    HttpRequest::Options options;
    // A 0 in the table leaves the option at its default and is not passed on as a limit of
    // nothing.
    if (bodyLimit > 0)
        options.bodyLimit = bodyLimit;

    const Result result = put(QUrl(server.url(QStringLiteral("/a.bin"))), path, options);
    QCOMPARE(result.error, error);
    QCOMPARE(result.status, status);
    QCOMPARE(result.body, body);
    // Also holds for the rows that end in a failure: a broken answer does not make the request
    // layer send the file again.
    QCOMPARE(server.requests().size(), 1);
    QVERIFY(server.requests().first().body == content);
}

// Every part of an answer may arrive split anywhere: an interim answer, the head, chunk sizes,
// chunk data and their line ends.
void TestStreamedUpload::answerInPieces()
{
    const QByteArray content = pattern(100 * 1024);
    const QString path = writeFile(QStringLiteral("pieces.bin"), content);
    // The default interval sends one byte each millisecond, so the reader meets a break inside
    // each status line, header, chunk size and line end. The interim 100 has to be dropped before
    // the 201 is read.
    TricklingServer server("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created\r\nTransfer-Encoding: chunked\r\nX-Id: 9\r\n\r\n"
                           "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n");

    const Result result = put(server.url(), path);
    QCOMPARE(result.error, QString());
    QCOMPARE(result.status, 201);
    QCOMPARE(result.body, QByteArray("hello world"));
    QCOMPARE(result.header("x-id"), QByteArray("9"));
    // What was received begins with the request's head, hence the comparison with its end.
    QVERIFY(server.received().endsWith(content));
}

void TestStreamedUpload::earlyAnswer_data()
{
    QTest::addColumn<int>("status");
    QTest::newRow("401 (credentials refused)") << 401;
    QTest::newRow("413 (too large)") << 413;
}

// A server that refuses the upload as soon as it has the head, and closes while the body is still
// coming, gives its answer, not a failure to write.
void TestStreamedUpload::earlyAnswer()
{
    QFETCH(int, status);
    // 48 MiB is far more than socket buffers usually hold, so the client is still writing when the
    // refusal arrives. A small body could be sent completely before that and would not reach this
    // case.
    const QString path = writeFile(QStringLiteral("early.bin"), pattern(48 * 1024 * 1024));
    FakeWebdavServer server([status](const FakeWebdavServer::Request &) { return answer(status, "no"); });
    server.setAnswersBeforeBody(true);

    const Result result = put(QUrl(server.url(QStringLiteral("/big.bin"))), path);
    QCOMPARE(result.error, QString());
    QCOMPARE(result.status, status);
    QCOMPARE(result.body, QByteArray("no"));
    // Neither refusal makes the client try again with the same file.
    QCOMPARE(server.requests().size(), 1);
}

void TestStreamedUpload::redirects_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("where");  // "here": same origin; "port": another origin
    QTest::addColumn<bool>("follow");    // Options::followRedirects
    QTest::addColumn<int>("expected");
    QTest::addColumn<QByteArray>("body");

    QTest::newRow("307 within the origin: sent again") << 307 << "here" << true << 201 << QByteArray();
    QTest::newRow("308 within the origin: sent again") << 308 << "here" << true << 201 << QByteArray();
    // A redirect not followed is the answer, its body kept.
    QTest::newRow("307 to another origin: refused") << 307 << "port" << true << 307 << QByteArray("moved");
    QTest::newRow("303 (would become a GET): refused") << 303 << "here" << true << 303 << QByteArray("moved");
    QTest::newRow("301 of a PUT: refused") << 301 << "here" << true << 301 << QByteArray("moved");
    QTest::newRow("not followed: the redirect is the answer") << 307 << "here" << false << 307 << QByteArray("moved");
}

void TestStreamedUpload::redirects()
{
    QFETCH(int, status);
    QFETCH(QString, where);
    QFETCH(bool, follow);
    QFETCH(int, expected);
    QFETCH(QByteArray, body);
    const QByteArray content = pattern(2 * 1024 * 1024 + 5);
    const QString path = writeFile(QStringLiteral("redirect.bin"), content);
    FakeWebdavServer elsewhere([](const FakeWebdavServer::Request &) { return answer(201); });
    FakeWebdavServer server;
    // The handler is set after construction because it needs the server's own address. It refers
    // to both servers and the row's values, all of which outlive the single put() below.
    server.setHandler([&](const FakeWebdavServer::Request &request) {
        // The redirect's target answers 201, which ends the chain after one step.
        if (request.target.startsWith("/moved"))
            return answer(201);
        const QString location = (where == u"port" ? elsewhere : server).url(QStringLiteral("/moved/a.bin"));
        return answer(status, "moved", {{"Location", location.toUtf8()}});
    });
    HttpRequest::Options options;
    options.followRedirects = follow;

    const Result result = put(QUrl(server.url(QStringLiteral("/a.bin"))), path, options);
    QCOMPARE(result.error, QString());
    QCOMPARE(result.status, expected);
    QCOMPARE(result.body, body);
    // The other origin gets nothing at all, neither the file nor the Authorization header.
    QCOMPARE(elsewhere.requests().size(), 0);
    const bool followed = expected == 201;
    QCOMPARE(server.requests().size(), followed ? 2 : 1);
    // Both requests have to carry the entire file, so a followed redirect must read it again from
    // the start, with the method and credentials unchanged.
    for (const FakeWebdavServer::Request &request : server.requests()) {
        QCOMPARE(request.method, QByteArray("PUT"));
        QCOMPARE(request.headers.value("authorization"), QByteArray("Basic dTpw"));
        QVERIFY(request.body == content);
    }
    if (followed)
        QCOMPARE(server.requests().last().target, QByteArray("/moved/a.bin"));
}

void TestStreamedUpload::bothSendersAgree_data()
{
    QTest::addColumn<Response>("response");
    QTest::addColumn<QByteArray>("note");  // the value of a request header
    QTest::addColumn<int>("status");       // -1: a failure
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("error");

    const Response created = answer(201, "made");
    // The data is not really compressed. Both senders are expected to take off the chunking alone
    // and hand on the rest as it came, whether the codings stand in two headers or in one list.
    QTest::newRow("transfer codings over two headers")
        << raw("HTTP/1.1 201 Created\r\nTransfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nchun\r\n3\r\nked\r\n0\r\n\r\n")
        << QByteArray("n") << 201 << QByteArray("chunked") << QString();
    QTest::newRow("transfer codings in one list")
        << raw("HTTP/1.1 201 Created\r\nTransfer-Encoding: gzip, chunked\r\n\r\n7\r\nchunked\r\n0\r\n\r\n")
        << QByteArray("n") << 201 << QByteArray("chunked") << QString();
    // Redirects are followed by default, but this one leads to another origin and so comes back as
    // the answer.
    QTest::newRow("a redirect not followed: its head and body")
        << answer(307, "moved", {{"Location", "http://kiv-elsewhere.test/a.bin"}, {"X-Id", "4"}}) << QByteArray("n") << 307
        << QByteArray("moved") << QString();
    // A line break inside a value would end the header and turn the rest into a line of its own:
    // the first value would arrive as X-Note: a followed by X-Injected: 1.
    for (const auto &[label, note] : {std::pair{"CR LF", QByteArray("a\r\nX-Injected: 1")}, std::pair{"LF", QByteArray("a\nb")},
                                      std::pair{"CR", QByteArray("a\rb")}})
        QTest::addRow("%s in a header value: refused, nothing sent", label)
            << created << note << -1 << QByteArray() << QStringLiteral("A request header is not valid.");
}

// The request layer's own connection and the shared manager read an answer alike and refuse the
// same requests before anything is sent.
void TestStreamedUpload::bothSendersAgree()
{
    QFETCH(Response, response);
    QFETCH(QByteArray, note);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, error);
    const QByteArray content = pattern(64 * 1024);
    const QString path = writeFile(QStringLiteral("agree.bin"), content);
    // Each sender gets a new server and a newly opened file, so the request counts are separate
    // and the second upload does not begin where the first stopped reading.
    for (const bool viaManager : {false, true}) {
        FakeWebdavServer server([response](const FakeWebdavServer::Request &) { return response; });
        UploadFileDevice file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        HttpRequest::Options options;
        options.bodyDevice = &file;
        HttpRequest::Headers headers = kHeaders;
        headers.append({"X-Note", note});
        const QUrl url(server.url(QStringLiteral("/a.bin")));
        Result result;
        try {
            const HttpRequest::Answer answer = awaitTask(viaManager ? HttpRequest::sendThroughManager("PUT", url, headers, options)
                                                                    : HttpRequest::send("PUT", url, headers, options));
            result.status = answer.status;
            result.body = answer.body;
            result.headers = answer.headers;
        } catch (const HttpRequest::Failure &failure) {
            result.error = failure.message();
        }
        // The same checks run for both senders, so the name is passed along to tell which one
        // failed.
        const char *sender = viaManager ? "the manager" : "our connection";
        QVERIFY2(result.error == error, sender);
        QVERIFY2(result.status == status, sender);
        QVERIFY2(result.body == body, sender);
        if (status == 307) {
            QVERIFY2(result.header("location") == "http://kiv-elsewhere.test/a.bin", sender);
            QVERIFY2(result.header("x-id") == "4", sender);
        }
        // In this table a failure always means a refused header, which has to be noticed before
        // the server sees a request.
        QVERIFY2(server.requests().size() == (status == -1 ? 0 : 1), sender);
    }
}

void TestStreamedUpload::redirectsEndlessly()
{
    const QString path = writeFile(QStringLiteral("loop.bin"), "abc");
    FakeWebdavServer server;
    server.setHandler([&](const FakeWebdavServer::Request &) {
        // The location is a path without a host, so it is resolved against the current address and
        // remains within the origin, where redirects are followed.
        return answer(307, {}, {{"Location", "/again"}});
    });

    const Result result = put(QUrl(server.url(QStringLiteral("/a.bin"))), path);
    QCOMPARE(result.error, QStringLiteral("Too many redirects"));
    QCOMPARE(result.code, QNetworkReply::TooManyRedirectsError);
    // The first request and the 50 redirects that are followed make 51; the next redirect raises
    // the failure.
    QCOMPARE(server.requests().size(), 51);
}

void TestStreamedUpload::bounds_data()
{
    QTest::addColumn<QString>("server");  // "silent", "stalls" after its headers, "slow" (answers after 2 s)
    QTest::addColumn<QString>("bound");   // "header", "whole" (0.3 s each), or only the inactivity bound
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("error");

    // Kind and text say which bound ran out. The silent server accepts the request and gives no
    // head, so here the header bound ends the wait, while the third row has no such bound and
    // falls to the inactivity bound.
    QTest::newRow("no head within the header bound") << "silent" << "header" << int(HttpRequest::Failure::Kind::headerTimeout)
                                                     << "No answer from the server within 0.3 s.";
    QTest::newRow("slow answer past the whole bound") << "slow" << "whole" << int(HttpRequest::Failure::Kind::wholeTimeout)
                                                      << "No complete answer from the server within 0.3 s.";
    QTest::newRow("silence after the body") << "silent" << "" << int(HttpRequest::Failure::Kind::inactive)
                                            << "The server sent nothing for 0.3 s.";
    // Both bounds are 0.3 s in this row. The head arrives in time and so ends the header bound;
    // the missing rest of the body is then a matter of inactivity.
    QTest::newRow("silence after the headers") << "stalls" << "header" << int(HttpRequest::Failure::Kind::inactive)
                                               << "The server sent nothing for 0.3 s.";
}

void TestStreamedUpload::bounds()
{
    QFETCH(QString, server);
    QFETCH(QString, bound);
    QFETCH(int, kind);
    QFETCH(QString, error);
    const QString path = writeFile(QStringLiteral("bounds.bin"), pattern(64 * 1024));
    FakeWebdavServer fake([server](const FakeWebdavServer::Request &) {
        Response response = answer(201, "<");
        response.silent = server == u"silent";
        // Announces 1000 bytes, sends one and keeps the connection open. Closing it would give the
        // failure of an answer cut short.
        if (server == u"stalls")
            response = {200, "<", {}, false, 1000, true};
        if (server == u"slow")
            response.delayMs = 2000;
        return response;
    });
    // Only the bound under test is short.
    HttpRequest::setInactivityBound(kind == int(HttpRequest::Failure::Kind::inactive) ? 300ms : 10s);
    // The inactivity bound is shared by the whole process and a failed check returns early, so a
    // guard puts 30 s back for the tests that follow.
    const auto restore = qScopeGuard([] { HttpRequest::setInactivityBound(30s); });
    HttpRequest::Options options;
    if (bound == u"header")
        options.headerTimeout = 300ms;
    if (bound == u"whole")
        options.wholeTimeout = 300ms;

    const Result result = put(QUrl(fake.url(QStringLiteral("/a.bin"))), path, options);
    QCOMPARE(result.error, error);
    QCOMPARE(int(result.kind), kind);
    // The bounds share one network error code, which is why the kind is compared as well.
    QCOMPARE(result.code, QNetworkReply::TimeoutError);
}

void TestStreamedUpload::refused()
{
    const QString path = writeFile(QStringLiteral("refused.bin"), "abc");
    // A port held by a socket that does not listen refuses connections, and no other test's
    // server can take it meanwhile.
    QTcpSocket holder;
    QVERIFY(holder.bind(QHostAddress::LocalHost, 0, QAbstractSocket::DontShareAddress));
    const Result result = put(QUrl(QStringLiteral("http://127.0.0.1:%1/a.bin").arg(holder.localPort())), path);
    // The holder has to stay bound until put() has returned; otherwise another socket could take
    // the port and answer.
    QCOMPARE(result.kind, HttpRequest::Failure::Kind::transport);
    QCOMPARE(result.code, QNetworkReply::ConnectionRefusedError);
    QVERIFY2(!result.error.isEmpty(), qPrintable(result.error));
}

// A file cut shorter than the length announced at open can no longer be sent whole.
void TestStreamedUpload::fileShrinks()
{
    const QString path = writeFile(QStringLiteral("shrinks.bin"), pattern(3 * 1024 * 1024));
    FakeWebdavServer server([](const FakeWebdavServer::Request &) { return answer(201); });
    UploadFileDevice file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The order matters: the device took its length of 3 MiB at open, and only then is the file
    // cut to 1 MiB and 3 bytes. put() opens the file itself and so cannot be used for this case.
    QVERIFY(QFile::resize(path, 1024 * 1024 + 3));
    HttpRequest::Options options;
    options.bodyDevice = &file;

    // Stays empty if nothing is thrown, so an upload that wrongly succeeds fails the comparison
    // below.
    QString error;
    try {
        awaitTask(HttpRequest::send("PUT", QUrl(server.url(QStringLiteral("/a.bin"))), kHeaders, options));
    } catch (const HttpRequest::Failure &failure) {
        error = failure.message();
    }
    QCOMPARE(error, QStringLiteral("The file became shorter while it was uploaded"));
    QCOMPARE(server.requests().size(), 0);
}

void TestStreamedUpload::https_data()
{
    QTest::addColumn<bool>("trusted");
    QTest::newRow("certificate trusted") << true;
    QTest::newRow("certificate not trusted: refused, nothing sent") << false;
}

void TestStreamedUpload::https()
{
    QFETCH(bool, trusted);
    if (const QString missing = tlsMissing(); !missing.isEmpty())
        QSKIP(qPrintable(missing));
    const Identity identity = makeIdentity(QStringLiteral("127.0.0.1"), QStringLiteral("IP:127.0.0.1"));
    QVERIFY(!identity.certificate.isNull() && !identity.key.isNull());
    // Set before the server and the request are made, as both start from the default
    // configuration. Being declared first, it is also the last to end.
    const TrustScope trust(identity.certificate, trusted);
    TlsServer server(identity.certificate, identity.key);
    const QByteArray content = pattern(3 * 1024 * 1024 + 1);
    const QString path = writeFile(QStringLiteral("tls.bin"), content);

    const Result result = put(server.url(), path);
    if (trusted) {
        QCOMPARE(result.error, QString());
        QCOMPARE(result.status, 201);
        QCOMPARE(server.bodies().size(), 1);
        QVERIFY(server.bodies().first() == content);
    } else {
        // The handshake fails before HTTP begins, so neither the headers with the credentials nor
        // the file reach the server.
        QCOMPARE(result.code, QNetworkReply::SslHandshakeFailedError);
        QVERIFY2(!result.error.isEmpty(), qPrintable(result.error));
        QCOMPARE(server.bodies().size(), 0);
    }
}

void TestStreamedUpload::stoppedMidway_data()
{
    QTest::addColumn<int>("afterMs");
    QTest::newRow("before it starts") << 0;
    QTest::newRow("while the body waits for the server") << 300;
}

// The caller goes away (the program quits) in the middle of an upload: the worker stops at once,
// closes its connection and touches nothing of the caller's.
void TestStreamedUpload::stoppedMidway()
{
    QFETCH(int, afterMs);
    // 32 MiB do not fit into the buffers between the two sides, so the upload is certain to be
    // waiting when it is stopped.
    const QString path = writeFile(QStringLiteral("stopped.bin"), pattern(32 * 1024 * 1024));
    // Takes nothing: the connection waits in the backlog and the body fills the system's buffers.
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    server.pauseAccepting();
    QElapsedTimer clock;
    {
        // The inner block sets the lifetime of the run: leaving it destroys the run, which is the
        // stop that is being timed.
        auto file = std::make_unique<UploadFileDevice>(path);
        QVERIFY(file->open(QIODevice::ReadOnly));
        HttpRequest::Options options;
        options.bodyDevice = file.get();
        StreamedUpload::detail::Run run("PUT", QUrl(QStringLiteral("http://127.0.0.1:%1/a.bin").arg(server.serverPort())),
                                        kHeaders, options, file.get());
        file.reset();  // the worker reads through a descriptor of its own
        QTest::qWait(afterMs);
        // Makes sure there is still something to stop; a run that had already failed would pass
        // the time check without showing anything.
        QVERIFY(!run.finished().isFinished());
        // Started as the last step of the block, so it measures the destructor and nothing of the
        // wait before it.
        clock.start();
    }
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
    // When stopped at once the worker may not have connected yet, so there might be no connection
    // whose end could be seen.
    if (afterMs == 0)
        return;
    // Accepting now takes the waiting connection from the backlog. Its socket becomes unconnected
    // only if the worker closed its end.
    server.resumeAccepting();
    QTRY_VERIFY(server.hasPendingConnections());
    QTcpSocket *socket = server.nextPendingConnection();
    QVERIFY(socket);
    QTRY_COMPARE(socket->state(), QAbstractSocket::UnconnectedState);
}

void TestStreamedUpload::trickledHead_data()
{
    QTest::addColumn<QByteArray>("verb");
    QTest::addColumn<bool>("interim");  // else the final head, a byte at a time
    QTest::addColumn<bool>("manager");  // the same request through the shared manager, beside ours

    // The verbs take different ways of sending: PUT streams a file, MOVE has no body. Three rows
    // for each make six.
    for (const QByteArray &verb : {QByteArray("PUT"), QByteArray("MOVE")}) {
        QTest::addRow("%s, head a byte at a time", verb.constData()) << verb << false << false;
        QTest::addRow("%s, interim answers one after another", verb.constData()) << verb << true << false;
        QTest::addRow("%s, head a byte at a time, through the manager", verb.constData()) << verb << false << true;
    }
}

// A head that trickles in, or interim answers without end, hold no request past the inactivity
// bound: only bytes of a whole head, or of the body after it, count as the exchange being alive.
void TestStreamedUpload::trickledHead()
{
    QFETCH(QByteArray, verb);
    QFETCH(bool, interim);
    QFETCH(bool, manager);
    // The head is 256 bytes long, so at 50 ms a byte it would take 12.8 s. The pauses are far
    // shorter than the bound of 300 ms, so a bound that began again at each byte would never run
    // out.
    const QByteArray head = "HTTP/1.1 201 Created\r\nX-Padding: " + QByteArray(200, 'x') + "\r\nContent-Length: 0\r\n\r\n";
    // The last argument repeats the interim answer without end; otherwise the head is sent once,
    // byte by byte.
    TricklingServer server(interim ? QByteArray("HTTP/1.1 102 Processing\r\n\r\n") : head, 50, interim);
    const QString path = writeFile(QStringLiteral("trickled.bin"), pattern(256 * 1024));
    HttpRequest::setInactivityBound(300ms);
    const auto restore = qScopeGuard([] { HttpRequest::setInactivityBound(30s); });

    UploadFileDevice file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    HttpRequest::Options options;
    if (verb == "PUT")
        options.bodyDevice = &file;
    else
        options.sendOnce = true;
    QElapsedTimer clock;
    clock.start();
    // Holds a copy, because the caught object ends with its handler. It stays empty when an answer
    // was returned, which the first check below reports.
    std::optional<HttpRequest::Failure> failure;
    try {
        awaitTask(manager ? HttpRequest::sendThroughManager(verb, server.url(), kHeaders, options)
                          : HttpRequest::send(verb, server.url(), kHeaders, options));
    } catch (const HttpRequest::Failure &raised) {
        failure = raised;
    }
    QVERIFY2(failure, "the trickled answer was taken as an answer");
    QCOMPARE(failure->message(), QStringLiteral("The server sent nothing for 0.3 s."));
    QCOMPARE(failure->kind(), HttpRequest::Failure::Kind::inactive);
    // The trickle itself lasts 10 s and more.
    QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
    // The number of requests is fixed only for our own connection; for the manager no count is
    // claimed.
    if (!manager)
        QCOMPARE(server.requests(), 1);
}

void TestStreamedUpload::routes_data()
{
    using Route = StreamedUpload::detail::Route;
    QTest::addColumn<QString>("url");
    QTest::addColumn<QList<QNetworkProxy>>("proxies");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("proxyType");

    const QNetworkProxy none(QNetworkProxy::NoProxy);
    const QNetworkProxy http(QNetworkProxy::HttpProxy, QStringLiteral("proxy.test"), 3128);
    const QNetworkProxy caching(QNetworkProxy::HttpCachingProxy, QStringLiteral("proxy.test"), 3128);
    const QNetworkProxy socks(QNetworkProxy::Socks5Proxy, QStringLiteral("proxy.test"), 1080);
    QNetworkProxy tunnelOnly = http;
    // Replaces the type's default capabilities and does not add to them, so this HTTP proxy can no
    // longer take forwarded requests.
    tunnelOnly.setCapabilities(QNetworkProxy::TunnelingCapability);
    const QString plain = QStringLiteral("http://drive.test/a");
    const QString secure = QStringLiteral("https://drive.test/a");

    QTest::newRow("no proxy") << plain << QList{none} << int(Route::Kind::socket) << int(QNetworkProxy::NoProxy);
    // Forwarding a plain request needs the proxy's caching capability, and https needs tunnelling.
    // An HTTP proxy has both by default, a caching proxy only the first, which decides the rows
    // below.
    QTest::newRow("http through an HTTP proxy: forwarded") << plain << QList{http} << int(Route::Kind::forward) << int(QNetworkProxy::HttpProxy);
    QTest::newRow("https through an HTTP proxy: tunnel") << secure << QList{http} << int(Route::Kind::socket) << int(QNetworkProxy::HttpProxy);
    QTest::newRow("http through a caching proxy") << plain << QList{caching} << int(Route::Kind::forward) << int(QNetworkProxy::HttpCachingProxy);
    QTest::newRow("https, only a caching proxy: none suits") << secure << QList{caching} << int(Route::Kind::none) << int(QNetworkProxy::NoProxy);
    // An entry that does not suit the scheme is passed over and the next one is tried; "no proxy"
    // suits both schemes.
    QTest::newRow("https, a caching proxy, then none") << secure << QList{caching, none} << int(Route::Kind::socket) << int(QNetworkProxy::NoProxy);
    QTest::newRow("SOCKS") << plain << QList{socks} << int(Route::Kind::socket) << int(QNetworkProxy::Socks5Proxy);
    QTest::newRow("HTTP proxy that only tunnels") << plain << QList{tunnelOnly} << int(Route::Kind::socket) << int(QNetworkProxy::HttpProxy);
    // The list's order decides: SOCKS comes first and can carry http, so the HTTP proxy behind it
    // is not considered.
    QTest::newRow("the first that suits") << plain << QList{socks, http} << int(Route::Kind::socket) << int(QNetworkProxy::Socks5Proxy);
}

// The proxy is chosen as the manager chooses it for the same URL.
void TestStreamedUpload::routes()
{
    QFETCH(QString, url);
    QFETCH(QList<QNetworkProxy>, proxies);
    QFETCH(int, kind);
    QFETCH(int, proxyType);
    // The choice depends on the address and the list alone, so the proxy names in the table need
    // not exist.
    const auto route = StreamedUpload::detail::chooseRoute(QUrl(url), proxies);
    QCOMPARE(int(route.kind), kind);
    QCOMPARE(int(route.proxy.type()), proxyType);
}

void TestStreamedUpload::throughProxy_data()
{
    QTest::addColumn<QByteArray>("verb");
    QTest::addColumn<QString>("body");  // "file", "memory" or "none"
    QTest::addColumn<QString>("proxy");  // how the proxy answers
    QTest::addColumn<bool>("credentials");  // the proxy settings hold some
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("senders");  // of each request the proxy saw: "own" or "manager"

    // The senders column checks the number of requests along with their origin: two entries mean
    // that the request was sent twice.
    const QStringList own{"own"};
    for (const char *body : {"file", "memory"}) {
        QTest::addRow("PUT forwarded, %s", body) << QByteArray("PUT") << body << "forwards" << false << 201 << own;
        QTest::addRow("the drive's own refusal is the answer, %s", body) << QByteArray("PUT") << body << "drive refuses" << false << 403 << own;
        QTest::addRow("Basic challenge answered with the settings' credentials, %s", body)
            << QByteArray("PUT") << body << "basic" << true << 201 << QStringList{"own", "own"};
        // Every other answer of the proxy is final: the request may have gone on to the drive.
        QTest::addRow("Basic challenge, no credentials: the answer, %s", body) << QByteArray("PUT") << body << "basic" << false << 407 << own;
        // One attempt without credentials and one with them; a second refusal ends it, so a wrong
        // password cannot lead to endless attempts.
        QTest::addRow("Basic credentials refused again: the answer, %s", body)
            << QByteArray("PUT") << body << "refuses every password" << true << 407 << QStringList{"own", "own"};
        QTest::addRow("407 without a challenge: the answer, %s", body) << QByteArray("PUT") << body << "no challenge" << true << 407 << own;
        QTest::addRow("PUT refused by the proxy itself: the answer, %s", body) << QByteArray("PUT") << body << "refuses ours" << false << 403 << own;
        QTest::addRow("the proxy's own 502: the answer, %s", body) << QByteArray("PUT") << body << "squid 502" << false << 502 << own;
    }
    QTest::newRow("MOVE forwarded") << QByteArray("MOVE") << "none" << "forwards" << false << 201 << own;
    QTest::newRow("MOVE refused by the proxy itself: the answer") << QByteArray("MOVE") << "none" << "refuses ours" << false << 403 << own;
    QTest::newRow("MOVE whose answer the proxy lost: the answer") << QByteArray("MOVE") << "none" << "squid 502" << false << 502 << own;
    // A challenge only the manager answers kept the request at the proxy: the manager sends it.
    QTest::newRow("Digest challenge: the manager answers it")
        << QByteArray("PUT") << "file" << "digest" << true << 201 << QStringList{"own", "manager", "manager"};
    // Without credentials the manager could not answer the challenge either, so it is not called
    // and the 407 is handed on.
    QTest::newRow("Digest challenge, no credentials: the answer") << QByteArray("PUT") << "file" << "digest" << false << 407 << own;
}

// An http:// request goes to an HTTP proxy in absolute form, with the proxy's credentials when it
// asks for Basic ones. Only where the proxy kept the request to itself for want of a scheme our
// connection does not speak does the manager send it; any other answer is final.
void TestStreamedUpload::throughProxy()
{
    QFETCH(QByteArray, verb);
    QFETCH(QString, body);
    QFETCH(QString, proxy);
    QFETCH(bool, credentials);
    QFETCH(int, status);
    QFETCH(QStringList, senders);
    // Tells the two senders apart by a header: our own connection asks for it to be closed after
    // the answer. If that header changed, the senders column would be wrong in the rows that
    // expect "own".
    const auto isOwn = [](const FakeWebdavServer::Request &request) { return request.headers.value("connection") == "close"; };
    // This server plays the proxy, and the row's name for it selects the answer. A request that
    // meets none of the conditions, such as one that brings the credentials asked for, gets the
    // final 201.
    FakeWebdavServer fake([&](const FakeWebdavServer::Request &request) {
        const QByteArray authorization = request.headers.value("proxy-authorization");
        if (proxy == u"drive refuses")
            return answer(403);
        if (proxy == u"basic" && authorization != "Basic dTpw")
            return answer(407, {}, {{"Proxy-Authenticate", "Basic realm=\"kiv\""}});
        if (proxy == u"refuses every password")
            return answer(407, {}, {{"Proxy-Authenticate", "Basic realm=\"kiv\""}});
        if (proxy == u"no challenge")
            return answer(407);
        // The digest itself is not verified; the scheme's name in the header is enough to be let
        // through.
        if (proxy == u"digest" && !authorization.startsWith("Digest "))
            return answer(407, {}, {{"Proxy-Authenticate", "Digest realm=\"kiv\", nonce=\"6f1e\", qop=\"auth\""}});
        if (proxy == u"refuses ours" && isOwn(request))
            return answer(403, {}, {{"Proxy-Status", "kiv-proxy; error=http_request_denied"}});
        if (proxy == u"squid 502")
            return answer(502, "lost", {{"X-Squid-Error", "ERR_ZERO_SIZE_OBJECT 0"}});
        return answer(201);
    });
    const ProxyScope proxySettings(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), fake.port(),
                                                 credentials ? QStringLiteral("u") : QString(),
                                                 credentials ? QStringLiteral("p") : QString()));
    // A name only the proxy knows: Qt sends loopback addresses around any proxy.
    const QUrl url(QStringLiteral("http://kiv-drive.test:8080/up/a.bin"));
    const QByteArray content = pattern(2 * 1024 * 1024 + 5);
    const QString path = writeFile(QStringLiteral("proxied.bin"), content);

    Result result;
    if (body == u"file") {
        result = put(url, path);
    } else {
        // put() sends files only, so a body in memory and a MOVE without one are sent here. Just
        // the status or the error is kept, which is all that is compared later.
        HttpRequest::Options options;
        options.sendOnce = true;
        if (body == u"memory")
            options.body = content;
        try {
            result.status = awaitTask(HttpRequest::send(verb, url, kHeaders, options)).status;
        } catch (const HttpRequest::Failure &failure) {
            result.error = failure.message();
        }
    }
    QCOMPARE(result.error, QString());
    QCOMPARE(result.status, status);
    QStringList seen;
    for (const FakeWebdavServer::Request &request : fake.requests()) {
        seen << (isOwn(request) ? "own" : "manager");
        QCOMPARE(request.method, verb);
        // A forwarded request names the whole address in its first line, unlike the bare path in
        // requestAsSent(), and Host names the drive and not the proxy.
        QCOMPARE(request.target, QByteArray("http://kiv-drive.test:8080/up/a.bin"));
        QCOMPARE(request.headers.value("host"), QByteArray("kiv-drive.test:8080"));
        QCOMPARE(request.headers.value("authorization"), QByteArray("Basic dTpw"));
        // Credentials only once the proxy asked for them, and only Basic ones of our own.
        if (isOwn(request) && request.headers.contains("proxy-authorization"))
            QCOMPARE(request.headers.value("proxy-authorization"), QByteArray("Basic dTpw"));
        if (&request == &fake.requests().first())
            QVERIFY(!request.headers.contains("proxy-authorization"));
    }
    QCOMPARE(seen, senders);
    // The last request is the one that got the 201. After a challenge it is a repeat, so this also
    // shows that the file or the buffer was sent again from its start.
    if (verb == "PUT" && status == 201)
        QVERIFY(fake.requests().last().body == content);
}

void TestStreamedUpload::tunnel_data()
{
    QTest::addColumn<bool>("tunnelAllowed");
    QTest::addColumn<bool>("trusted");
    QTest::newRow("through the tunnel, the server's certificate checked") << true << true;
    QTest::newRow("an untrusted certificate through the tunnel: refused, nothing sent") << true << false;
    QTest::newRow("tunnels refused (Debian's rules): the manager's answer") << false << true;
}

// https:// goes through an HTTP proxy's CONNECT tunnel, a real Squid's, and the certificate is
// checked against the server's name as without a proxy.
void TestStreamedUpload::tunnel()
{
    QFETCH(bool, tunnelAllowed);
    QFETCH(bool, trusted);
    if (const QString missing = tlsMissing(); !missing.isEmpty())
        QSKIP(qPrintable(missing));
    if (const QString missing = SquidProxy::missing(); !missing.isEmpty())
        QSKIP(qPrintable(missing));
    // The name is resolved by the proxy and not by this machine, and the certificate is issued for
    // it. Its check would fail if the proxy's address were used by mistake.
    const QString host = SquidProxy::driveHost();
    const Identity identity = makeIdentity(host, "DNS:" + host);
    QVERIFY(!identity.certificate.isNull() && !identity.key.isNull());
    const TrustScope trust(identity.certificate, trusted);
    TlsServer server(identity.certificate, identity.key);
    SquidProxy squid;
    // The permission has to be given before start(), since it is part of what the proxy is started
    // with.
    if (tunnelAllowed)
        squid.allowTunnelTo(server.port());
    QVERIFY2(squid.start(), qPrintable(squid.errorText()));
    const ProxyScope proxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), squid.port()));
    const QByteArray content = pattern(2 * 1024 * 1024 + 3);
    const QString path = writeFile(QStringLiteral("tunnel.bin"), content);

    const Result result = put(server.url(host), path);
    // Squid logs a tunnel when it closes, which can be after the answer has arrived, so the log
    // has to settle before it is read.
    QVERIFY(squid.settleLog());
    const QStringList log = squid.accessLog();
    // The space at the end closes the port number: without it, port 4433 would also match a line
    // for port 44331.
    const QString tunnel = QStringLiteral("CONNECT %1:%2 ").arg(host).arg(server.port());
    // Counts the lines for this server that go on with the given result; an empty result counts
    // all its tunnels.
    const auto tunnels = [&](const QString &result) {
        return std::count_if(log.begin(), log.end(), [&](const QString &line) { return line.startsWith(tunnel + result); });
    };
    if (!tunnelAllowed) {
        // Our connection could not get through: the manager sends it, and is refused the same way.
        const QString managerError = put(server.url(host), path, {}, Sender::manager).error;
        QVERIFY(!managerError.isEmpty());
        QCOMPARE(result.error, managerError);
        // The log was read before the separate manager request above, so the two refusals both
        // belong to the first put(): one for our connection and one for the manager that took
        // over.
        QVERIFY2(tunnels("TCP_DENIED/403") >= 2, qPrintable(log.join(u'\n')));
        QCOMPARE(server.bodies().size(), 0);
    } else if (trusted) {
        QCOMPARE(result.error, QString());
        QCOMPARE(result.status, 201);
        QCOMPARE(server.bodies().size(), 1);
        QVERIFY(server.bodies().first() == content);
        // Exactly one tunnel shows that the upload succeeded at the first attempt, without the
        // manager.
        QCOMPARE(tunnels("TCP_TUNNEL/200"), 1);
    } else {
        QCOMPARE(result.code, QNetworkReply::SslHandshakeFailedError);
        QCOMPARE(server.bodies().size(), 0);
        // A certificate refused is no proxy refusal: nothing is sent again.
        QCOMPARE(tunnels(QString()), 1);
    }
}

// A proxy that only caches cannot carry https: our connection leaves such a request to the
// manager, whose answer it is.
void TestStreamedUpload::proxyKindNotSpoken()
{
    // Plays the caching proxy and would answer 201 to whatever reached it, so the empty request
    // list at the end proves that https was not sent to it in the clear.
    FakeWebdavServer fake([](const FakeWebdavServer::Request &) { return answer(201); });
    const ProxyScope proxy(QNetworkProxy(QNetworkProxy::HttpCachingProxy, QStringLiteral("127.0.0.1"), fake.port()));
    const QUrl url(QStringLiteral("https://kiv-drive.test/a.bin"));
    const QString path = writeFile(QStringLiteral("kind.bin"), "abc");

    const Result result = put(url, path);
    // The same request sent by the manager alone gives the text to expect. It is checked for not
    // being empty, as two empty texts would also be equal.
    const QString managerError = put(url, path, {}, Sender::manager).error;
    QVERIFY(!managerError.isEmpty());
    QCOMPARE(result.error, managerError);
    QCOMPARE(fake.requests().size(), 0);
}

// Nothing here needs a display, so a plain core application is enough for the event loop the
// servers, sockets and timers run on.
QTEST_GUILESS_MAIN(TestStreamedUpload)
#include "test_streamed_upload.moc"
