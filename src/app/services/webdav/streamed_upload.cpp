/*
 * Sends one HTTP/1.1 request over its own socket on a worker thread, with a file's bytes as the
 * body, and hands the answer to a coroutine. sendOver() makes a Run, which copies the request into
 * a Job and starts the thread; there run() drives an Exchange in an event loop. The Exchange
 * writes the head and the file, feeds what comes back to an AnswerReader and leaves an answer or a
 * failure in Shared. Finishing Shared's promise wakes the coroutine, and take() joins the thread
 * and returns or throws the outcome. Destroying the Run stops and joins it.
 */
#include "services/webdav/streamed_upload.h"

#include "services/webdav/upload_file_device.h"

#include <QCoroFuture>
#include <QEventLoop>
#include <QFuture>
#include <QPromise>
#include <QSocketNotifier>
#include <QSslSocket>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/socket.h>
#include <unistd.h>
#include <variant>

using HttpRequest::Answer;
using HttpRequest::Failure;

// What the caller and the worker share; the worker may outlive the caller by the time it takes
// to stop.
struct StreamedUpload::detail::Shared {
    // Guards worker, stopRequested and outcome; done is finished without it.
    std::mutex mutex;
    QObject *worker = nullptr;  // while the worker's loop runs
    // Stays set, so a worker that has not yet announced itself in run() still finds the request
    // and does not begin.
    bool stopRequested = false;
    std::optional<std::variant<Answer, Failure>> outcome;
    QPromise<void> done;
};

namespace {

using StreamedUpload::detail::Shared;

// Each read of the file. One is held at a time (two on an encrypted connection), so memory stays
// flat whatever the file's size.
constexpr qint64 kPiece = 1024 * 1024;
// A status line and headers beyond this are no answer.
constexpr qsizetype kMaxHead = 256 * 1024;
// How many bytes may wait for the line break of a chunk-size or trailer line before the answer is
// given up as invalid.
constexpr qsizetype kMaxChunkLine = 4096;

using Outcome = std::variant<Answer, Failure>;

Failure transportFailure(QNetworkReply::NetworkError error, const QString &text)
{
    return Failure(Failure::Kind::transport, error, text);
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Turns socket errors into the codes a QNetworkReply would report, so callers can judge both
// alike. The three TLS errors become one, and what is not listed becomes UnknownNetworkError.
QNetworkReply::NetworkError networkError(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return QNetworkReply::ConnectionRefusedError;
    case QAbstractSocket::RemoteHostClosedError:
        return QNetworkReply::RemoteHostClosedError;
    case QAbstractSocket::HostNotFoundError:
        return QNetworkReply::HostNotFoundError;
    case QAbstractSocket::SocketTimeoutError:
        return QNetworkReply::TimeoutError;
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        return QNetworkReply::SslHandshakeFailedError;
    case QAbstractSocket::ProxyConnectionRefusedError:
        return QNetworkReply::ProxyConnectionRefusedError;
    case QAbstractSocket::ProxyConnectionClosedError:
        return QNetworkReply::ProxyConnectionClosedError;
    case QAbstractSocket::ProxyNotFoundError:
        return QNetworkReply::ProxyNotFoundError;
    case QAbstractSocket::ProxyConnectionTimeoutError:
        return QNetworkReply::ProxyTimeoutError;
    case QAbstractSocket::ProxyAuthenticationRequiredError:
        return QNetworkReply::ProxyAuthenticationRequiredError;
    default:
        return QNetworkReply::UnknownNetworkError;
    }
}

// The request target as the manager writes it: encoded path and query, no fragment.
QByteArray requestTarget(QUrl url)
{
    QUrl::FormattingOptions format(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment | QUrl::FullyEncoded);
    if (url.path().isEmpty())
        url.setPath(QStringLiteral("/"));
    else
        format |= QUrl::NormalizePathSegments;
    return url.toEncoded(format);
}

QByteArray hostHeader(const QUrl &url)
{
    // host() gives an IPv6 address without its brackets, so they are put back. The port is named
    // only when it differs from the scheme's own: "::1" on 8443 becomes "[::1]:8443", while https
    // on 443 stays the bare host.
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':'))
        host = '[' + host + ']';
    const int defaultPort = url.scheme() == QLatin1String("https") ? 443 : 80;
    if (url.port() != -1 && url.port() != defaultPort)
        host += ':' + QByteArray::number(url.port());
    return host;
}

// Headers this writer sets itself.
bool isOwnHeader(const QByteArray &name)
{
    // sendHead() leaves out the caller's copies of these, as a second Content-Length could
    // contradict the real one. The last two are not sent at all: the body is framed by its length,
    // and its sending does not wait for a 100 answer.
    for (const char *own : {"host", "content-length", "connection", "transfer-encoding", "expect"})
        if (name.compare(own, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// A line break inside a name or value would end the header early and turn the rest into a header
// of its own, so Run's constructor refuses such a request.
bool breaksLines(const QByteArray &text)
{
    return text.contains('\r') || text.contains('\n') || text.contains('\0');
}

// Reads one HTTP/1.1 answer as it arrives: interim (1xx) answers are skipped, then the status
// line, the headers, and a body by its length, in chunks, or up to the close.
class AnswerReader {
public:
    // `bodiless` is for HEAD, whose answer may announce a length although no body follows.
    explicit AnswerReader(bool bodiless) : m_bodiless(bodiless) {}

    // False once the bytes are no valid answer; error() says why.
    bool feed(const QByteArray &bytes)
    {
        m_in.append(bytes);
        const bool ok = parse();
        // What parse() used is cut off; an unfinished line stays at the front of m_in and is tried
        // again with the next bytes.
        m_in.remove(0, m_at);
        m_at = 0;
        return ok;
    }
    // The connection ended: a body that runs to the close is complete.
    void closed()
    {
        // In the other stages the end changes nothing, so a body cut short of its length or its
        // last chunk remains incomplete.
        if (m_stage == Stage::untilClose)
            m_stage = Stage::done;
    }

    // Interim answers keep the stage at head, so this turns true with the final answer's headers
    // and not before.
    bool headDone() const { return m_stage != Stage::head; }
    bool complete() const { return m_stage == Stage::done; }
    const QString &error() const { return m_error; }
    int status() const { return m_status; }
    const HttpRequest::Headers &headers() const { return m_headers; }
    // Set from Content-Length alone; a chunked body or one that runs to the close has none.
    std::optional<qint64> announced() const { return m_announced; }
    qint64 bodySize() const { return m_body.size(); }
    // The first header of that name, or a null array when there is none, which is how headLine()
    // tells a missing Content-Length.
    QByteArray header(const char *name) const
    {
        for (const auto &[key, value] : m_headers)
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                return value;
        return {};
    }
    // Moves the body and the headers out, so it is to be called once, when the answer is complete.
    Answer take() { return Answer{m_status, std::move(m_body), std::move(m_headers)}; }

private:
    // The end of the head chooses length, chunkSize, untilClose or done. A chunked body goes round
    // chunkSize, chunkData and chunkEnd until a size of 0 leads to the trailer: "5", "hello", an
    // empty line, "0", an empty line.
    enum class Stage { head, length, chunkSize, chunkData, chunkEnd, trailer, untilClose, done };

    bool fail(const QString &why)
    {
        m_error = why;
        return false;
    }

    // Takes the next line without its break, LF or CRLF. When the break has not arrived yet, m_at
    // stays where it was and the caller has to wait for more.
    bool takeLine(QByteArray &line)
    {
        const qsizetype end = m_in.indexOf('\n', m_at);
        if (end < 0)
            return false;
        line = m_in.mid(m_at, end - m_at);
        if (line.endsWith('\r'))
            line.chop(1);
        m_at = end + 1;
        return true;
    }

    // Takes at most `most` bytes, fewer if fewer are here. m_remaining counts down with them; in
    // untilClose its value has no meaning.
    void takeBody(qint64 most)
    {
        const qint64 n = qMin<qint64>(most, m_in.size() - m_at);
        m_body.append(m_in.constData() + m_at, n);
        m_at += n;
        m_remaining -= n;
    }

    // Goes from stage to stage until the bytes run out or the answer is done, both of which return
    // true. False means that fail() has set the error.
    bool parse()
    {
        QByteArray line;
        for (;;) {
            switch (m_stage) {
            case Stage::head:
                // The unfinished line counts too, so a head without any line break is also
                // bounded. m_headBytes is not reset after an interim answer, so the heads of one
                // exchange share the limit.
                if (!takeLine(line))
                    return m_headBytes + m_in.size() - m_at <= kMaxHead || fail(QStringLiteral("The server's answer headers are too large."));
                m_headBytes += line.size();
                if (m_headBytes > kMaxHead)
                    return fail(QStringLiteral("The server's answer headers are too large."));
                if (!headLine(line))
                    return false;
                break;
            case Stage::length:
            case Stage::chunkData:
                // Also used for a chunk's data: m_remaining then holds what is left of that chunk,
                // and the stage is left only once it reaches 0.
                takeBody(m_remaining);
                if (m_remaining > 0)
                    return true;
                m_stage = m_stage == Stage::length ? Stage::done : Stage::chunkEnd;
                break;
            case Stage::chunkSize: {
                if (!takeLine(line))
                    return m_in.size() - m_at <= kMaxChunkLine || fail(QStringLiteral("The server's answer is not valid HTTP."));
                // Sizes are hexadecimal, and an extension after the semicolon is ignored: "1a;x=1"
                // announces 26 bytes.
                const qsizetype semicolon = line.indexOf(';');
                bool ok = false;
                m_remaining = (semicolon < 0 ? line : line.left(semicolon)).trimmed().toLongLong(&ok, 16);
                if (!ok || m_remaining < 0)
                    return fail(QStringLiteral("The server's answer is not valid HTTP."));
                m_stage = m_remaining == 0 ? Stage::trailer : Stage::chunkData;
                break;
            }
            case Stage::chunkEnd:
                // Only a line break may follow a chunk's data, so more than two bytes without one
                // cannot be valid.
                if (!takeLine(line))
                    return m_in.size() - m_at <= 2 || fail(QStringLiteral("The server's answer is not valid HTTP."));
                if (!line.isEmpty())
                    return fail(QStringLiteral("The server's answer is not valid HTTP."));
                m_stage = Stage::chunkSize;
                break;
            case Stage::trailer:
                if (!takeLine(line))
                    return m_in.size() - m_at <= kMaxChunkLine || fail(QStringLiteral("The server's answer is not valid HTTP."));
                // Trailer lines are read past without being kept; the empty one ends the answer.
                if (line.isEmpty())
                    m_stage = Stage::done;
                break;
            case Stage::untilClose:
                takeBody(m_in.size() - m_at);
                return true;
            case Stage::done:
                // Anything after the answer is not read.
                m_at = m_in.size();
                return true;
            }
        }
    }

    bool headLine(const QByteArray &line)
    {
        // A status of 0 means that the status line is still to come. "HTTP/1.1 201 Created" gives
        // 201 from its second word; the length check refuses a word like "0201", which would also
        // convert to 201.
        if (m_status == 0) {
            const QList<QByteArray> parts = line.split(' ');
            bool ok = false;
            const int status = parts.value(1).toInt(&ok);
            if (!line.startsWith("HTTP/1.") || !ok || status < 100 || status > 999 || parts.value(1).size() != 3)
                return fail(QStringLiteral("The server's answer is not HTTP."));
            m_status = status;
            return true;
        }
        if (!line.isEmpty()) {
            // An indented line continues the header before it: its text is added to that value
            // after a single space.
            if ((line.startsWith(' ') || line.startsWith('\t')) && !m_headers.isEmpty()) {
                m_headers.last().second += ' ' + line.trimmed();
                return true;
            }
            // A line without a name before a colon is skipped and does not fail the answer.
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                m_headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
            return true;
        }
        // The end of a head; an interim answer is followed by another.
        if (m_status < 200) {
            // With 0 the next line is read as a status line again, as when 100 is followed by 201.
            // The interim headers are cleared so that they do not mix with the final ones.
            m_status = 0;
            m_headers.clear();
            return true;
        }
        // The order matters. These answers have no body even when they announce one, so they come
        // first; chunked framing comes before Content-Length because HTTP lets it override the
        // length when both are sent.
        if (m_bodiless || m_status == 204 || m_status == 304) {
            m_stage = Stage::done;
        } else if (header("transfer-encoding").toLower().contains("chunked")) {
            m_stage = Stage::chunkSize;
        } else if (const QByteArray length = header("content-length"); !length.isNull()) {
            bool ok = false;
            m_remaining = length.trimmed().toLongLong(&ok);
            if (!ok || m_remaining < 0)
                return fail(QStringLiteral("The server's answer is not valid HTTP."));
            // Kept apart from m_remaining, which shrinks as the body arrives, so that the size
            // limit can be checked against the full length.
            m_announced = m_remaining;
            m_stage = m_remaining == 0 ? Stage::done : Stage::length;
        } else {
            m_stage = Stage::untilClose;
        }
        return true;
    }

    bool m_bodiless;
    Stage m_stage = Stage::head;
    QByteArray m_in;
    // How far m_in has been used; back to 0 after each feed().
    qsizetype m_at = 0;
    qsizetype m_headBytes = 0;
    int m_status = 0;
    HttpRequest::Headers m_headers;
    std::optional<qint64> m_announced;
    qint64 m_remaining = 0;
    QByteArray m_body;
    QString m_error;
};

// Everything the worker needs, copied, and the file's own descriptor, which it closes.
struct Job {
    QByteArray verb;
    QUrl url;
    HttpRequest::Headers headers;
    HttpRequest::Options options;
    std::chrono::milliseconds idleBound{};
    // Stays -1 for a request without a file, whose length of 0 means it is not read.
    int fd = -1;
    qint64 start = 0;
    qint64 length = 0;

    Job() = default;
    // A copy would close the same descriptor a second time.
    Job(const Job &) = delete;
    Job &operator=(const Job &) = delete;
    ~Job()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// One upload, from the connection to the answer, run inside the worker thread.
class Exchange : public QObject {
public:
    Exchange(Job &job, Shared &shared, QEventLoop &loop) : m_job(job), m_shared(shared), m_loop(loop)
    {
        // The header timer runs until the final head and starts anew with each redirect that is
        // followed, the whole timer spans all attempts, and the idle timer starts again with each
        // sign of progress.
        m_headerTimer.setSingleShot(true);
        m_wholeTimer.setSingleShot(true);
        m_idleTimer.setSingleShot(true);
        connect(&m_headerTimer, &QTimer::timeout, this, [this] { stopFor(Failure::Kind::headerTimeout); });
        connect(&m_wholeTimer, &QTimer::timeout, this, [this] { stopFor(Failure::Kind::wholeTimeout); });
        connect(&m_idleTimer, &QTimer::timeout, this, [this] { stopFor(Failure::Kind::inactive); });
    }

    void start()
    {
        if (m_job.options.headerTimeout)
            m_headerTimer.start(*m_job.options.headerTimeout);
        if (m_job.options.wholeTimeout)
            m_wholeTimer.start(*m_job.options.wholeTimeout);
        // Started before connecting, so a connection that does not come about is bounded too.
        alive();
        attempt(m_job.url);
    }

    // The caller is gone: ends without an outcome.
    void stop()
    {
        // Set first, so that slots and finish() calls still to come do nothing.
        m_finished = true;
        stopTimers();
        dropWriteNotifier();
        if (m_socket) {
            // Disconnected before the abort, whose signals would otherwise run ended().
            m_socket->disconnect(this);
            m_socket->abort();
        }
        m_loop.quit();
    }

private:
    // Begins the exchange afresh with `url`, for the first request and for each redirect followed.
    // What belongs to one connection is reset here, while m_hops and the whole timer carry on.
    void attempt(const QUrl &url)
    {
        dropWriteNotifier();
        if (m_socket) {
            m_socket->disconnect(this);
            m_socket->abort();
            // This may run inside one of the old socket's signals, so its deletion waits for the
            // event loop.
            m_socket->deleteLater();
            m_socket = nullptr;
        }
        const bool secure = url.scheme() == QLatin1String("https");
        if (!secure && url.scheme() != QLatin1String("http")) {
            finish(transportFailure(QNetworkReply::ProtocolUnknownError, QStringLiteral("Protocol \"%1\" is unknown").arg(url.scheme())));
            return;
        }
        m_current = url;
        m_reader.emplace(m_job.verb == "HEAD");
        m_headSeen = false;
        m_bodyStarted = false;
        // Back to the beginning of the body, because the new target needs all of it.
        m_sent = 0;
        m_out.clear();
        m_outAt = 0;
        const quint16 port = quint16(url.port(secure ? 443 : 80));
        if (secure) {
            if (!QSslSocket::supportsSsl()) {
                finish(transportFailure(QNetworkReply::SslHandshakeFailedError, QStringLiteral("TLS is not available on this system.")));
                return;
            }
            auto *socket = new QSslSocket(this);
            m_socket = socket;
            connectSocket();
            connect(socket, &QSslSocket::encrypted, this, &Exchange::sendHead);
            // pending() also counts encrypted bytes, so room can appear when these leave, without
            // another bytesWritten.
            connect(socket, &QSslSocket::encryptedBytesWritten, this, [this] {
                alive();
                pump();
            });
            // Certificate errors are never ignored: the handshake fails with them.
            socket->connectToHostEncrypted(url.host(), port);
        } else {
            m_socket = new QTcpSocket(this);
            connectSocket();
            connect(m_socket, &QAbstractSocket::connected, this, &Exchange::sendHead);
            // Unbuffered, so that reading takes what the system holds even after a failed write.
            m_socket->connectToHost(url.host(), port, QIODevice::ReadWrite | QIODevice::Unbuffered);
        }
    }

    // The wiring both kinds of socket share, made before connecting so that an early error is not
    // missed. An end may be signalled as an error and as a disconnect; once the first has finished
    // the exchange, ended() ignores the second.
    void connectSocket()
    {
        connect(m_socket, &QIODevice::readyRead, this, &Exchange::readAnswer);
        connect(m_socket, &QIODevice::bytesWritten, this, [this] {
            alive();
            pump();
        });
        connect(m_socket, &QAbstractSocket::errorOccurred, this, &Exchange::ended);
        connect(m_socket, &QAbstractSocket::disconnected, this, &Exchange::ended);
    }

    void sendHead()
    {
        alive();
        QByteArray head = m_job.verb + ' ' + requestTarget(m_current) + " HTTP/1.1\r\nHost: " + hostHeader(m_current) + "\r\n";
        for (const auto &[name, value] : m_job.headers)
            if (!isOwnHeader(name))
                head += name + ": " + value + "\r\n";
        head += "Content-Length: " + QByteArray::number(m_job.length) + "\r\nConnection: close\r\n\r\n";
        // The head goes out through m_out like a piece of the file, so the pumps read the file
        // only after it has been handed on.
        m_out = head;
        m_outAt = 0;
        m_bodyStarted = true;
        if (!qobject_cast<QSslSocket *>(m_socket)) {
            m_writable = new QSocketNotifier(m_socket->socketDescriptor(), QSocketNotifier::Write, this);
            // Enabled only while send() finds the system's buffer full; a connection with room
            // would otherwise activate it over and over.
            m_writable->setEnabled(false);
            connect(m_writable, &QSocketNotifier::activated, this, &Exchange::pump);
        }
        pump();
    }

    // The next piece of the file into m_out; false once the exchange failed.
    bool readPiece()
    {
        // A body of 2.5 MiB is read as 1, 1 and 0.5 MiB. Both pumps call this only while part of
        // the body is left, so `wanted` is above 0 and a read of 0 bytes means the end of the
        // file.
        const qint64 wanted = qMin(kPiece, m_job.length - m_sent);
        m_out.resize(wanted);
        m_outAt = 0;
        ssize_t got = 0;
        do {
            // A duplicated descriptor shares its file offset with the caller's; pread() takes the
            // position as an argument and leaves that offset alone.
            got = ::pread(m_job.fd, m_out.data(), size_t(wanted), off_t(m_job.start + m_sent));
        } while (got < 0 && errno == EINTR);
        if (got <= 0) {
            // A file cut short can no longer meet its announced length.
            finish(transportFailure(QNetworkReply::UnknownNetworkError,
                                    got < 0 ? systemError(errno) : QStringLiteral("The file became shorter while it was uploaded")));
            return false;
        }
        // A read may bring less than was wanted. m_sent grows by what came, so the next piece
        // continues right there.
        m_out.resize(got);
        m_sent += got;
        return true;
    }

    void pump()
    {
        // A TLS socket writes during its handshake as well, and those signals arrive before
        // sendHead() has put the head together.
        if (m_finished || !m_bodyStarted)
            return;
        if (m_writable)
            pumpPlain();
        else
            pumpSecure();
    }

    // A plain connection is written here, straight to its descriptor, in whole pieces: a server
    // that refuses the upload and closes then leaves its answer readable (the socket's own
    // write would close the descriptor at the first failure).
    void pumpPlain()
    {
        const int fd = int(m_socket->socketDescriptor());
        while (!m_finished) {
            if (m_outAt == m_out.size()) {
                // The head and the whole body are with the system. There is nothing more to write,
                // and the answer arrives through readyRead.
                if (m_sent == m_job.length) {
                    m_writable->setEnabled(false);
                    return;
                }
                if (!readPiece())
                    return;
            }
            // With MSG_NOSIGNAL a connection closed by the server gives EPIPE here; without it
            // SIGPIPE would by default end the whole process.
            const ssize_t n = ::send(fd, m_out.constData() + m_outAt, size_t(m_out.size() - m_outAt), MSG_NOSIGNAL);
            if (n >= 0) {
                // The system may take only part; the loop goes on from there with the rest.
                m_outAt += n;
                alive();
                continue;
            }
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                // The notifier calls pump() again once there is room, and m_outAt remembers where
                // to go on.
                m_writable->setEnabled(true);
                return;
            }
            // Saved at once, since later calls may change errno.
            const int error = errno;
            m_writable->setEnabled(false);
            if (error != EPIPE && error != ECONNRESET) {
                finish(transportFailure(QNetworkReply::UnknownNetworkError, systemError(error)));
                return;
            }
            // The server ended the exchange; what it answered first is the answer.
            readAnswer();
            if (!m_finished)
                finish(transportFailure(QNetworkReply::RemoteHostClosedError, QStringLiteral("The remote host closed the connection")));
            return;
        }
    }

    // Tops the encrypting socket up while it holds less than a piece.
    void pumpSecure()
    {
        // This is the head, on the first call after sendHead(). Pieces are written whole below and
        // leave m_outAt at the end.
        if (m_outAt < m_out.size()) {
            m_socket->write(m_out.constData() + m_outAt, m_out.size() - m_outAt);
            m_outAt = m_out.size();
        }
        // With 600 KiB pending another piece of 1 MiB is added, and with the resulting 1.6 MiB
        // none is, so the socket holds less than two pieces of the file.
        while (!m_finished && m_sent < m_job.length && pending() < kPiece) {
            if (!readPiece())
                return;
            if (m_socket->write(m_out) < 0) {
                ended();
                return;
            }
            m_outAt = m_out.size();
            alive();
        }
    }

    // Bytes given to the socket and not yet sent, also once encrypted.
    qint64 pending() const
    {
        const auto *secure = qobject_cast<const QSslSocket *>(m_socket);
        return m_socket->bytesToWrite() + (secure ? secure->encryptedBytesToWrite() : 0);
    }

    void readAnswer()
    {
        if (m_finished)
            return;
        // Bytes from the server count as progress just as sent ones do.
        alive();
        if (!drain())
            return;
        weigh();
        // An unbuffered socket finds the end while it is read, without a signal.
        if (!m_finished && m_socket->state() == QAbstractSocket::UnconnectedState)
            ended();
    }

    // Hands what the socket holds to the reader; false once the answer is not valid.
    bool drain()
    {
        // Nothing to read is no failure, so the caller goes on to judge what arrived earlier.
        if (!m_socket->isReadable())
            return true;
        const QByteArray bytes = m_socket->readAll();
        if (bytes.isEmpty() || m_reader->feed(bytes))
            return true;
        finish(transportFailure(QNetworkReply::ProtocolFailure, m_reader->error()));
        return false;
    }

    // What the answer read so far decides: a redirect, a size past the limit, the end.
    void weigh()
    {
        if (!m_reader->headDone())
            return;
        if (!m_headSeen) {
            // The head is judged once per attempt; later calls look only at the body's size and at
            // whether the answer is complete.
            m_headSeen = true;
            const int status = m_reader->status();
            const QByteArray location = m_reader->header("location");
            if (m_job.options.followRedirects && HttpRequest::isRedirect(status) && !location.isEmpty()) {
                const QUrl next = m_current.resolved(QUrl::fromEncoded(location));
                if (!HttpRequest::mayFollow(m_job.verb, status, m_job.url, next)) {
                    // A redirect that may not be followed is handed over as an answer with its
                    // status alone, without body or headers.
                    finish(Answer{status, {}, {}});
                } else if (++m_hops > HttpRequest::maxRedirects) {
                    finish(transportFailure(QNetworkReply::TooManyRedirectsError, QStringLiteral("Too many redirects")));
                } else {
                    // The whole body again, from the file's start.
                    if (m_job.options.headerTimeout)
                        m_headerTimer.start(*m_job.options.headerTimeout);
                    attempt(next);
                }
                // attempt() has replaced m_reader, so nothing below may judge it as the old
                // answer.
                return;
            }
            m_headerTimer.stop();
            // An announced length past the limit ends the exchange before the body is collected.
            if (m_job.options.bodyLimit && m_reader->announced().value_or(0) > *m_job.options.bodyLimit) {
                stopFor(Failure::Kind::tooLarge);
                return;
            }
        }
        // Needed besides the check above for bodies without an announced length, which show their
        // size only as they grow.
        if (m_job.options.bodyLimit && m_reader->bodySize() > *m_job.options.bodyLimit) {
            stopFor(Failure::Kind::tooLarge);
            return;
        }
        // An answer may come before the whole body is sent (a refusal): it is the answer.
        if (m_reader->complete())
            finish(m_reader->take());
    }

    // The connection ended or failed. A server may answer before it has the whole body (a
    // refusal) and close: what it sent before the end is the answer.
    void ended()
    {
        if (m_finished || !drain())
            return;

        weigh();
        if (m_finished)
            return;
        // UnknownSocketError is what a socket reports when no error was set, so together with
        // RemoteHostClosedError it stands for a plain close. Only then may a body that runs to the
        // close count as complete; after a timeout, for instance, the exchange fails.
        const QAbstractSocket::SocketError error = m_socket->error();
        if (error == QAbstractSocket::RemoteHostClosedError || error == QAbstractSocket::UnknownSocketError) {
            m_reader->closed();
            weigh();
            if (m_finished)
                return;
        }
        if (error == QAbstractSocket::UnknownSocketError)
            finish(transportFailure(QNetworkReply::RemoteHostClosedError, QStringLiteral("Connection closed")));
        else
            finish(transportFailure(networkError(error), m_socket->errorString()));
    }

    // Starting a running timer begins its interval again, so inactive time is counted from the
    // last call.
    void alive() { m_idleTimer.start(m_job.idleBound); }

    void stopFor(Failure::Kind kind) { finish(HttpRequest::stopFailure(kind, m_job.options, m_job.idleBound)); }

    // Before the descriptor it watches is closed; it may be the sender of the running signal.
    void dropWriteNotifier()
    {
        if (m_writable) {
            m_writable->setEnabled(false);
            m_writable->disconnect(this);
            m_writable->deleteLater();
            m_writable = nullptr;
        }
    }

    void stopTimers()
    {
        m_headerTimer.stop();
        m_wholeTimer.stop();
        m_idleTimer.stop();
    }

    // Ends the exchange with `outcome`. The first call decides and later ones are ignored, so a
    // timeout and a socket error that come together cannot both report.
    void finish(Outcome outcome)
    {
        if (m_finished)
            return;
        m_finished = true;
        stopTimers();
        dropWriteNotifier();
        if (m_socket)
            m_socket->disconnect(this);
        {
            // Stored before the promise is finished, so whoever wakes up finds it.
            std::lock_guard lock(m_shared.mutex);
            m_shared.outcome = std::move(outcome);
        }
        m_shared.done.finish();
        // Not from inside one of the socket's own signals.
        QMetaObject::invokeMethod(this, [this] {
            if (m_socket)
                m_socket->abort();
            // The queued call also covers a finish() from within start(), before the loop runs: a
            // direct quit() would be lost then, and exec() would not return.
            m_loop.quit();
        }, Qt::QueuedConnection);
    }

    Job &m_job;
    Shared &m_shared;
    QEventLoop &m_loop;
    QAbstractSocket *m_socket = nullptr;
    QUrl m_current;
    // Made anew for each attempt, so nothing of a redirect's answer reaches the next one.
    std::optional<AnswerReader> m_reader;
    QSocketNotifier *m_writable = nullptr;  // plain connections only
    // The bytes being written (the head, then each piece of the file) and how far.
    QByteArray m_out;
    qsizetype m_outAt = 0;
    qint64 m_sent = 0;  // of the file, read so far
    // Redirects counted over all attempts; attempt() must not reset it, or a circle of redirects
    // would not end by count.
    int m_hops = 0;
    bool m_bodyStarted = false;
    bool m_headSeen = false;
    bool m_finished = false;
    QTimer m_headerTimer;
    QTimer m_wholeTimer;
    QTimer m_idleTimer;
};

void run(const std::shared_ptr<Shared> &shared, Job &job)
{
    {
        QEventLoop loop;
        // Created inside the thread, so that its timers, sockets and queued calls run in this
        // loop.
        Exchange exchange(job, *shared, loop);
        {
            // The check and the announcement share one lock: a stop request either is seen here or
            // finds the worker set and reaches it through the loop.
            std::lock_guard lock(shared->mutex);
            if (shared->stopRequested)
                return;
            shared->worker = &exchange;
        }
        exchange.start();
        loop.exec();
        // Cleared under the lock while the exchange still exists, so requestStop() does not post
        // to a destroyed one.
        std::lock_guard lock(shared->mutex);
        shared->worker = nullptr;
    }
    // Finishes the promise after stop(), which leaves no outcome. After Exchange::finish() it has
    // no effect.
    shared->done.finish();
}

void requestStop(Shared &shared)
{
    std::lock_guard lock(shared.mutex);
    shared.stopRequested = true;
    // run() stores nothing but an Exchange here, which makes the cast valid. The call is queued
    // because sockets and timers may be touched only in their own thread, and the lock keeps the
    // worker from being taken down meanwhile.
    if (auto *exchange = static_cast<Exchange *>(shared.worker))
        QMetaObject::invokeMethod(exchange, [exchange] { exchange->stop(); }, Qt::QueuedConnection);
}

} // namespace

// Throws a Failure before any thread exists when a header is not valid or the file cannot be used.
StreamedUpload::detail::Run::Run(const QByteArray &verb, const QUrl &url, const HttpRequest::Headers &headers,
                                 const HttpRequest::Options &options, const UploadFileDevice *file)
{
    for (const auto &[name, value] : headers)
        if (breaksLines(name) || breaksLines(value) || name.isEmpty())
            throw transportFailure(QNetworkReply::ProtocolFailure, QStringLiteral("A request header is not valid."));
    // Shared because Job cannot be copied into the thread's function. If this constructor throws,
    // the descriptor is closed with it.
    auto job = std::make_shared<Job>();
    if (file) {
        // A descriptor of its own stays usable when the caller closes the file, and close-on-exec
        // keeps it out of programs started meanwhile.
        job->fd = file->handle() < 0 ? -1 : ::fcntl(file->handle(), F_DUPFD_CLOEXEC, 0);
        if (job->fd < 0)
            throw transportFailure(QNetworkReply::UnknownNetworkError,
                                   file->handle() < 0 ? QStringLiteral("The file is not open.") : systemError(errno));
        // The body runs from the current position to the end: 10 MiB with the position at 4 MiB
        // sends 6 MiB. A position past the end sends nothing.
        job->start = file->pos();
        job->length = qMax<qint64>(0, file->size() - file->pos());
    }
    job->verb = verb;
    job->url = url;
    job->headers = headers;
    job->options = options;
    // The worker never touches what belongs to the caller's thread.
    job->options.bodyDevice = nullptr;
    // sendOver() feeds the sink itself, after the worker is done.
    job->options.sink = nullptr;
    job->idleBound = HttpRequest::inactivityBound();

    m_shared = std::make_shared<Shared>();
    // Before the thread starts, as the worker may finish the promise at once.
    m_shared->done.start();
    m_thread.reset(QThread::create([shared = m_shared, job] { run(shared, *job); }));
    m_thread->setObjectName(QStringLiteral("upload"));
    m_thread->start();
}

StreamedUpload::detail::Run::~Run()
{
    // After take() the worker is already gone and both calls return at once; otherwise this blocks
    // until the exchange has stopped.
    requestStop(*m_shared);
    m_thread->wait();
}

QFuture<void> StreamedUpload::detail::Run::finished() const
{
    return m_shared->done.future();
}

Answer StreamedUpload::detail::Run::take()
{
    // The promise is finished while the worker still has its socket to close, so the thread is
    // joined here first. The outcome is moved out, so this is to be called once.
    m_thread->wait();
    std::optional<Outcome> outcome;
    {
        std::lock_guard lock(m_shared->mutex);
        outcome = std::move(m_shared->outcome);
    }
    // An exchange that was stopped leaves none.
    if (!outcome)
        throw transportFailure(QNetworkReply::OperationCanceledError, QStringLiteral("Operation canceled"));
    if (const Failure *failure = std::get_if<Failure>(&*outcome))
        throw *failure;
    return std::get<Answer>(std::move(*outcome));
}

namespace {

// The parameters are copies because the frame outlives the call. `file` is a plain pointer and is
// used only while `run` is constructed, before the first wait.
QCoro::Task<Answer> sendOver(QByteArray verb, QUrl url, HttpRequest::Headers headers, HttpRequest::Options options,
                             const UploadFileDevice *file)
{
    // Destroyed with this frame, also while it waits: the worker then stops.
    StreamedUpload::detail::Run run(verb, url, headers, options, file);
    co_await run.finished();
    Answer answer = run.take();
    // The sink gets the whole body in one call, and the answer is then returned without it. With a
    // status the sink does not accept, the body stays in the answer.
    if (options.sink && options.sink->accepts(answer.status)) {
        options.sink->feed(answer.body);
        answer.body.clear();
    }
    co_return answer;
}

} // namespace

QCoro::Task<Answer> StreamedUpload::send(QByteArray verb, QUrl url, HttpRequest::Headers headers,
                                         HttpRequest::Options options, const UploadFileDevice &file)
{
    co_return co_await sendOver(std::move(verb), std::move(url), std::move(headers), std::move(options), &file);
}

// Without a file the request goes out with a Content-Length of 0 and no body, through the same
// worker and the same rules for the answer.
QCoro::Task<Answer> StreamedUpload::sendOnce(QByteArray verb, QUrl url, HttpRequest::Headers headers,
                                             HttpRequest::Options options)
{
    co_return co_await sendOver(std::move(verb), std::move(url), std::move(headers), std::move(options), nullptr);
}
