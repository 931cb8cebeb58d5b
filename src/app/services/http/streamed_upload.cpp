#include "services/http/streamed_upload.h"

#include "services/http/answer_reader.h"
#include "services/http/proxy_route.h"
#include "services/http/upload_file_device.h"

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
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <variant>

using HttpRequest::Answer;
using HttpRequest::Failure;

// What the caller and the worker share; the worker may outlive the caller by the time it takes
// to stop.
struct StreamedUpload::detail::Shared {
    std::mutex mutex;
    QObject *worker = nullptr;  // while the worker's loop runs
    bool stopRequested = false;
    std::optional<std::variant<Answer, Failure>> outcome;
    // The proxy kept the request from the server: the shared manager, which speaks to proxies in
    // every form, sends it instead.
    bool proxyRefused = false;
    QPromise<void> done;
};

namespace {

using StreamedUpload::detail::AnswerReader;
using StreamedUpload::detail::Route;
using StreamedUpload::detail::Shared;

// Each read of the file. One is held at a time (two on an encrypted connection), so memory stays
// flat whatever the file's size.
constexpr qint64 kPiece = 1024 * 1024;

using Outcome = std::variant<Answer, Failure>;

Failure transportFailure(QNetworkReply::NetworkError error, const QString &text)
{
    return Failure(Failure::Kind::transport, error, text);
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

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

// The request target as the manager writes it: encoded path and query, no fragment; to a proxy
// that forwards it, the whole URL without credentials.
QByteArray requestTarget(QUrl url, bool absolute)
{
    QUrl::FormattingOptions format(QUrl::RemoveFragment | QUrl::RemoveUserInfo | QUrl::FullyEncoded);
    if (!absolute)
        format |= QUrl::RemoveScheme | QUrl::RemoveAuthority;
    if (url.path().isEmpty())
        url.setPath(QStringLiteral("/"));
    else
        format |= QUrl::NormalizePathSegments;
    return url.toEncoded(format);
}

QByteArray hostHeader(const QUrl &url)
{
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
    for (const char *own : {"host", "content-length", "connection", "transfer-encoding", "expect"})
        if (name.compare(own, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool isTlsError(QAbstractSocket::SocketError error)
{
    return error == QAbstractSocket::SslHandshakeFailedError || error == QAbstractSocket::SslInternalError
           || error == QAbstractSocket::SslInvalidUserDataError;
}

QByteArray basicCredentials(const QNetworkProxy &proxy)
{
    return "Basic " + (proxy.user() + u':' + proxy.password()).toUtf8().toBase64();
}

// The schemes of a Proxy-Authenticate value, which may hold several challenges split by commas
// (their parameters split by commas too): the first token of the value and of each part whose
// first token is not followed by "=".
QList<QByteArray> challengeSchemes(const QByteArray &value)
{
    QList<QByteArray> schemes;
    for (const QByteArray &part : value.split(',')) {
        const QByteArray item = part.trimmed();
        const qsizetype space = item.indexOf(' ');
        const QByteArray first = space < 0 ? item : item.left(space);
        if (!first.isEmpty() && !first.contains('='))
            schemes << first.toLower();
    }
    return schemes;
}

// The connection's own descriptor, where it is the socket of this very connection: only a socket
// that goes through no proxy has one (a SOCKS socket's descriptor is a number of Qt's own, which
// may be any file of the process), and it must be a stream socket whose peer is the socket's.
int ownDescriptor(const QAbstractSocket &socket)
{
    if (socket.proxy().type() != QNetworkProxy::NoProxy)
        return -1;
    const qintptr fd = socket.socketDescriptor();
    if (fd < 0)
        return -1;
    int type = 0;
    socklen_t typeSize = sizeof type;
    if (::getsockopt(int(fd), SOL_SOCKET, SO_TYPE, &type, &typeSize) != 0 || type != SOCK_STREAM)
        return -1;
    sockaddr_storage peer{};
    socklen_t peerSize = sizeof peer;
    if (::getpeername(int(fd), reinterpret_cast<sockaddr *>(&peer), &peerSize) != 0)
        return -1;
    quint16 port = 0;
    if (peer.ss_family == AF_INET)
        port = ntohs(reinterpret_cast<const sockaddr_in &>(peer).sin_port);
    else if (peer.ss_family == AF_INET6)
        port = ntohs(reinterpret_cast<const sockaddr_in6 &>(peer).sin6_port);
    return port != 0 && port == socket.peerPort() ? int(fd) : -1;
}

// Everything the worker needs, copied, and the file's own descriptor, which it closes.
struct Job {
    QByteArray verb;
    QUrl url;
    HttpRequest::Headers headers;
    HttpRequest::Options options;
    std::chrono::milliseconds idleBound{};
    Route route;
    int fd = -1;  // the file's; without one, the body is `options.body`, if any
    qint64 start = 0;
    qint64 length = 0;

    Job() = default;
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
        alive();
        attempt(m_job.url);
    }

    // The caller is gone: ends without an outcome.
    void stop()
    {
        m_finished = true;
        stopTimers();
        dropWriteNotifier();
        if (m_socket) {
            m_socket->disconnect(this);
            m_socket->abort();
        }
        m_loop.quit();
    }

private:
    void attempt(const QUrl &url)
    {
        dropWriteNotifier();
        if (m_socket) {
            m_socket->disconnect(this);
            m_socket->abort();
            m_socket->deleteLater();
            m_socket = nullptr;
        }
        const bool secure = url.scheme() == QLatin1String("https");
        if (!secure && url.scheme() != QLatin1String("http")) {
            finish(transportFailure(QNetworkReply::ProtocolUnknownError, QStringLiteral("Protocol \"%1\" is unknown").arg(url.scheme())));
            return;
        }
        ++m_attempt;
        const Route &route = m_job.route;
        if (route.kind == Route::Kind::none) {
            refuse(transportFailure(QNetworkReply::ProxyNotFoundError, QStringLiteral("No suitable proxy found")));
            return;
        }
        m_current = url;
        m_reader.emplace(m_job.verb == "HEAD");
        m_headSeen = false;
        m_bodyStarted = false;
        m_requestWritten = false;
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
            connect(socket, &QSslSocket::encryptedBytesWritten, this, [this] {
                alive();
                pump();
            });
            socket->setProxy(route.proxy);
            // Certificate errors are never ignored: the handshake fails with them. The name checked
            // is the server's, also through a tunnel.
            socket->connectToHostEncrypted(url.host(), port);
        } else {
            m_socket = new QTcpSocket(this);
            connectSocket();
            connect(m_socket, &QAbstractSocket::connected, this, &Exchange::sendHead);
            // Unbuffered, so that reading takes what the system holds even after a failed write of
            // our own to the descriptor; a socket through a SOCKS proxy is written through Qt.
            if (route.kind == Route::Kind::forward) {
                m_socket->setProxy(QNetworkProxy::NoProxy);
                m_socket->connectToHost(route.proxy.hostName(), route.proxy.port(), QIODevice::ReadWrite | QIODevice::Unbuffered);
            } else if (route.proxy.type() == QNetworkProxy::NoProxy) {
                m_socket->setProxy(QNetworkProxy::NoProxy);
                m_socket->connectToHost(url.host(), port, QIODevice::ReadWrite | QIODevice::Unbuffered);
            } else {
                m_socket->setProxy(route.proxy);
                m_socket->connectToHost(url.host(), port);
            }
        }
    }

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
        const bool forward = m_job.route.kind == Route::Kind::forward;
        QByteArray head = m_job.verb + ' ' + requestTarget(m_current, forward) + " HTTP/1.1\r\nHost: " + hostHeader(m_current) + "\r\n";
        if (forward && !m_proxyAuthorization.isEmpty())
            head += "Proxy-Authorization: " + m_proxyAuthorization + "\r\n";
        for (const auto &[name, value] : m_job.headers)
            if (!isOwnHeader(name))
                head += name + ": " + value + "\r\n";
        head += "Content-Length: " + QByteArray::number(m_job.length) + "\r\nConnection: close\r\n\r\n";
        m_out = head;
        m_outAt = 0;
        m_bodyStarted = true;
        if (const int fd = qobject_cast<QSslSocket *>(m_socket) ? -1 : ownDescriptor(*m_socket); fd >= 0) {
            m_descriptor = fd;
            m_writable = new QSocketNotifier(fd, QSocketNotifier::Write, this);
            m_writable->setEnabled(false);
            connect(m_writable, &QSocketNotifier::activated, this, &Exchange::pump);
        }
        pump();
    }

    // The next piece of the file into m_out; false once the exchange failed.
    bool readPiece()
    {
        const qint64 wanted = qMin(kPiece, m_job.length - m_sent);
        if (m_job.fd < 0) {
            m_out = m_job.options.body->mid(m_sent, wanted);
            m_outAt = 0;
            m_sent += m_out.size();
            return true;
        }
        m_out.resize(wanted);
        m_outAt = 0;
        ssize_t got = 0;
        do {
            got = ::pread(m_job.fd, m_out.data(), size_t(wanted), off_t(m_job.start + m_sent));
        } while (got < 0 && errno == EINTR);
        if (got <= 0) {
            // A file cut short can no longer meet its announced length.
            finish(transportFailure(QNetworkReply::UnknownNetworkError,
                                    got < 0 ? systemError(errno) : QStringLiteral("The file became shorter while it was uploaded")));
            return false;
        }
        m_out.resize(got);
        m_sent += got;
        return true;
    }

    void pump()
    {
        if (m_finished || !m_bodyStarted)
            return;
        if (m_writable)
            pumpPlain();
        else
            pumpThroughSocket();
    }

    // A plain connection is written here, straight to its descriptor, in whole pieces: a server
    // that refuses the upload and closes then leaves its answer readable (the socket's own
    // write would close the descriptor at the first failure).
    void pumpPlain()
    {
        const int fd = m_descriptor;
        while (!m_finished) {
            if (m_outAt == m_out.size()) {
                if (m_sent == m_job.length) {
                    m_writable->setEnabled(false);
                    return;
                }
                if (!readPiece())
                    return;
            }
            const ssize_t n = ::send(fd, m_out.constData() + m_outAt, size_t(m_out.size() - m_outAt), MSG_NOSIGNAL);
            if (n >= 0) {
                m_outAt += n;
                m_requestWritten = m_requestWritten || n > 0;
                alive();
                continue;
            }
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                m_writable->setEnabled(true);
                return;
            }
            const int error = errno;
            m_writable->setEnabled(false);
            if (error != EPIPE && error != ECONNRESET) {
                finish(transportFailure(QNetworkReply::UnknownNetworkError, systemError(error)));
                return;
            }
            // The server ended the exchange; what it answered first is the answer (or sends the
            // request elsewhere, on a connection of its own).
            const int attempt = m_attempt;
            readAnswer();
            if (!m_finished && attempt == m_attempt)
                finish(transportFailure(QNetworkReply::RemoteHostClosedError, QStringLiteral("The remote host closed the connection")));
            return;
        }
    }

    // Tops the socket (encrypting, or through a SOCKS proxy) up while it holds less than a piece.
    void pumpThroughSocket()
    {
        if (m_outAt < m_out.size()) {
            if (m_socket->write(m_out.constData() + m_outAt, m_out.size() - m_outAt) < 0) {
                ended();
                return;
            }
            m_outAt = m_out.size();
            m_requestWritten = true;
        }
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
        if (!drain())
            return;
        // A head that trickles in, or interim answers one after another, keep nothing alive: the
        // final head comes within the inactivity bound of the request's last byte, as through the
        // manager, or the exchange ends.
        if (m_reader->headDone())
            alive();
        const int attempt = m_attempt;
        weigh();
        // An unbuffered socket finds the end while it is read, without a signal.
        if (!m_finished && attempt == m_attempt && m_socket->state() == QAbstractSocket::UnconnectedState)
            ended();
    }

    // Hands what the socket holds to the reader; false once the answer is not valid.
    bool drain()
    {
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
            m_headSeen = true;
            const int status = m_reader->status();
            const QByteArray location = m_reader->header("location");
            if (m_job.options.followRedirects && HttpRequest::isRedirect(status) && !location.isEmpty()) {
                const QUrl next = m_current.resolved(QUrl::fromEncoded(location));
                // A redirect not followed is read on: it is the answer, head and body.
                if (HttpRequest::mayFollow(m_job.verb, status, m_job.url, next)) {
                    if (++m_hops > HttpRequest::maxRedirects) {
                        finish(transportFailure(QNetworkReply::TooManyRedirectsError, QStringLiteral("Too many redirects")));
                    } else {
                        // The whole body again, from the file's start.
                        if (m_job.options.headerTimeout)
                            m_headerTimer.start(*m_job.options.headerTimeout);
                        attempt(next);
                    }
                    return;
                }
            }
            // The proxy's other answers, its own errors among them, are final: the request may
            // have gone on to the server, and is never sent twice.
            // Only a first challenge, and only with credentials in the proxy settings: Basic is
            // answered here, once; any other scheme is the manager's, the request having stayed at
            // the proxy.
            if (m_job.route.kind == Route::Kind::forward && status == 407 && m_proxyAuthorization.isEmpty()
                && !m_job.route.proxy.user().isEmpty()) {
                const QList<QByteArray> schemes = offeredSchemes();
                if (schemes.contains("basic")) {
                    m_proxyAuthorization = basicCredentials(m_job.route.proxy);
                    attempt(m_current);
                    return;
                }
                if (!schemes.isEmpty()) {
                    refuse(transportFailure(QNetworkReply::ProxyAuthenticationRequiredError,
                                            QStringLiteral("The proxy asks for credentials in a scheme of its own.")));
                    return;
                }
            }
            m_headerTimer.stop();
            if (m_job.options.bodyLimit && m_reader->announced().value_or(0) > *m_job.options.bodyLimit) {
                stopFor(Failure::Kind::tooLarge);
                return;
            }
        }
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

        const int attempt = m_attempt;
        weigh();
        if (m_finished || attempt != m_attempt)
            return;
        const QAbstractSocket::SocketError error = m_socket->error();
        if (error == QAbstractSocket::RemoteHostClosedError || error == QAbstractSocket::UnknownSocketError) {
            m_reader->closed();
            weigh();
            if (m_finished)
                return;
        }
        const Failure failure = error == QAbstractSocket::UnknownSocketError
                                    ? transportFailure(QNetworkReply::RemoteHostClosedError, QStringLiteral("Connection closed"))
                                    : transportFailure(networkError(error), m_socket->errorString());
        // The way through the proxy failed before a byte of the request went out: nothing can have
        // reached the server. A refused certificate is final.
        if (m_job.route.throughProxy() && !m_requestWritten && !isTlsError(error))
            refuse(failure);
        else
            finish(failure);
    }

    // The schemes of every challenge of the proxy's answer.
    QList<QByteArray> offeredSchemes() const
    {
        QList<QByteArray> schemes;
        for (const auto &[name, value] : m_reader->headers())
            if (name.compare("proxy-authenticate", Qt::CaseInsensitive) == 0)
                schemes += challengeSchemes(value);
        return schemes;
    }

    void refuse(Failure failure)
    {
        if (m_finished)
            return;
        {
            std::lock_guard lock(m_shared.mutex);
            m_shared.proxyRefused = true;
        }
        finish(std::move(failure));
    }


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
            std::lock_guard lock(m_shared.mutex);
            m_shared.outcome = std::move(outcome);
        }
        m_shared.done.finish();
        // Not from inside one of the socket's own signals.
        QMetaObject::invokeMethod(this, [this] {
            if (m_socket)
                m_socket->abort();
            m_loop.quit();
        }, Qt::QueuedConnection);
    }

    Job &m_job;
    Shared &m_shared;
    QEventLoop &m_loop;
    QAbstractSocket *m_socket = nullptr;
    QUrl m_current;
    std::optional<AnswerReader> m_reader;
    QSocketNotifier *m_writable = nullptr;  // where we write the descriptor ourselves
    int m_descriptor = -1;
    // The bytes being written (the head, then each piece of the file) and how far.
    QByteArray m_out;
    qsizetype m_outAt = 0;
    qint64 m_sent = 0;  // of the file, read so far
    int m_hops = 0;
    int m_attempt = 0;  // each connection a redirect or the proxy's challenge opens counts one
    QByteArray m_proxyAuthorization;  // once the proxy asked for it
    bool m_bodyStarted = false;
    bool m_requestWritten = false;  // a byte of this connection's request went to the socket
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
        Exchange exchange(job, *shared, loop);
        {
            std::lock_guard lock(shared->mutex);
            if (shared->stopRequested)
                return;
            shared->worker = &exchange;
        }
        exchange.start();
        loop.exec();
        std::lock_guard lock(shared->mutex);
        shared->worker = nullptr;
    }
    shared->done.finish();
}

void requestStop(Shared &shared)
{
    std::lock_guard lock(shared.mutex);
    shared.stopRequested = true;
    if (auto *exchange = static_cast<Exchange *>(shared.worker))
        QMetaObject::invokeMethod(exchange, [exchange] { exchange->stop(); }, Qt::QueuedConnection);
}

} // namespace

StreamedUpload::detail::Run::Run(const QByteArray &verb, const QUrl &url, const HttpRequest::Headers &headers,
                                 const HttpRequest::Options &options, const UploadFileDevice *file)
{
    HttpRequest::requireValidHeaders(headers);
    auto job = std::make_shared<Job>();
    if (file) {
        job->fd = file->handle() < 0 ? -1 : ::fcntl(file->handle(), F_DUPFD_CLOEXEC, 0);
        if (job->fd < 0)
            throw transportFailure(QNetworkReply::UnknownNetworkError,
                                   file->handle() < 0 ? QStringLiteral("The file is not open.") : systemError(errno));
        job->start = file->pos();
        job->length = qMax<qint64>(0, file->size() - file->pos());
    } else if (options.body) {
        job->length = options.body->size();
    }
    job->verb = verb;
    job->url = url;
    job->headers = headers;
    job->options = options;
    // The worker never touches what belongs to the caller's thread.
    job->options.bodyDevice = nullptr;
    job->options.sink = nullptr;
    job->idleBound = HttpRequest::inactivityBound();
    job->route = StreamedUpload::detail::routeFor(url);

    m_shared = std::make_shared<Shared>();
    m_shared->done.start();
    m_thread.reset(QThread::create([shared = m_shared, job] { run(shared, *job); }));
    m_thread->setObjectName(QStringLiteral("upload"));
    m_thread->start();
}

StreamedUpload::detail::Run::~Run()
{
    requestStop(*m_shared);
    m_thread->wait();
}

bool StreamedUpload::detail::Run::proxyRefused() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->proxyRefused && m_shared->outcome;
}

QFuture<void> StreamedUpload::detail::Run::finished() const
{
    return m_shared->done.future();
}

Answer StreamedUpload::detail::Run::take()
{
    m_thread->wait();
    std::optional<Outcome> outcome;
    {
        std::lock_guard lock(m_shared->mutex);
        outcome = std::move(m_shared->outcome);
    }
    if (!outcome)
        throw transportFailure(QNetworkReply::OperationCanceledError, QStringLiteral("Operation canceled"));
    if (const Failure *failure = std::get_if<Failure>(&*outcome))
        throw *failure;
    return std::get<Answer>(std::move(*outcome));
}

namespace {

QCoro::Task<Answer> sendOver(QByteArray verb, QUrl url, HttpRequest::Headers headers, HttpRequest::Options options,
                             const UploadFileDevice *file)
{
    std::optional<Answer> answer;
    {
        // Destroyed with this frame, also while it waits: the worker then stops.
        StreamedUpload::detail::Run run(verb, url, headers, options, file);
        co_await run.finished();
        if (!run.proxyRefused())
            answer = run.take();
    }
    // Where the proxy kept the request from the server, the manager sends it (the body from the
    // device, which our connection never moved; a MOVE the manager may repeat on a lost
    // connection, which the caller takes as unclear unless it answers that it landed).
    if (!answer)
        co_return co_await HttpRequest::sendThroughManager(std::move(verb), std::move(url), std::move(headers), std::move(options));
    if (options.sink && options.sink->accepts(answer->status)) {
        options.sink->feed(answer->body);
        answer->body.clear();
    }
    co_return std::move(*answer);
}

} // namespace

QCoro::Task<Answer> StreamedUpload::send(QByteArray verb, QUrl url, HttpRequest::Headers headers,
                                         HttpRequest::Options options, const UploadFileDevice &file)
{
    co_return co_await sendOver(std::move(verb), std::move(url), std::move(headers), std::move(options), &file);
}

QCoro::Task<Answer> StreamedUpload::sendOnce(QByteArray verb, QUrl url, HttpRequest::Headers headers,
                                             HttpRequest::Options options)
{
    co_return co_await sendOver(std::move(verb), std::move(url), std::move(headers), std::move(options), nullptr);
}
