/*
 * Parses an HTTP/1.1 answer in stages from bytes that may be cut anywhere. Each feed appends to
 * m_in and runs the stage loop until the input runs short, the answer is done or a check fails.
 * Head lines pick how the body is framed, and the body stages then move bytes into m_body. m_at
 * marks how far m_in has been used, and a failure leaves its text in m_error.
 */
#include "services/http/answer_reader.h"

namespace {

// A status line and headers beyond this are no answer.
constexpr qsizetype kMaxHead = 256 * 1024;
// Bounds the buffered part of a chunk-size or trailer line whose end has not arrived.
constexpr qsizetype kMaxChunkLine = 4096;

} // namespace

using StreamedUpload::detail::AnswerReader;

bool AnswerReader::feed(const QByteArray &bytes)
{
    m_in.append(bytes);
    const bool ok = parse();
    m_in.remove(0, m_at);
    // m_scanned indexes m_in, so it moves with the removed bytes: with 10 used and 25 scanned, 15
    // remain scanned. It stops at 0 when the cursor has passed it.
    m_scanned = qMax<qsizetype>(0, m_scanned - m_at);
    m_at = 0;
    return ok;
}

void AnswerReader::closed()
{
    // In other stages the close changes nothing, so an answer cut short never reports complete().
    if (m_stage == Stage::untilClose)
        m_stage = Stage::done;
}

QByteArray AnswerReader::header(const char *name) const
{
    return HttpRequest::headerValue(m_headers, name);
}

bool AnswerReader::fail(const QString &why)
{
    m_error = why;
    return false;
}

// False means the line is still incomplete, not that it is wrong: m_at stays put and the next feed
// tries again. A bare line feed ends a line as well.
bool AnswerReader::takeLine(QByteArray &line)
{
    // A line that arrives in tiny pieces is looked through once, not again with every piece.
    const qsizetype end = m_in.indexOf('\n', qMax(m_at, m_scanned));
    if (end < 0) {
        m_scanned = m_in.size();
        return false;
    }
    line = m_in.mid(m_at, end - m_at);
    if (line.endsWith('\r'))
        line.chop(1);
    m_at = end + 1;
    return true;
}

void AnswerReader::takeBody(qint64 most)
{
    const qint64 n = qMin<qint64>(most, m_in.size() - m_at);
    m_body.append(m_in.constData() + m_at, n);
    m_at += n;
    m_remaining -= n;
}

bool AnswerReader::parse()
{
    QByteArray line;
    for (;;) {
        switch (m_stage) {
        case Stage::head:
            // The unfinished line counts towards the limit, so a header that never ends cannot
            // grow the buffer without bound. m_headBytes is not reset between heads, so interim
            // answers share the same allowance.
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
            takeBody(m_remaining);
            if (m_remaining > 0)
                return true;
            // A sized body ends here, while a chunk still has its closing line break to come.
            m_stage = m_stage == Stage::length ? Stage::done : Stage::chunkEnd;
            break;
        case Stage::chunkSize: {
            if (!takeLine(line))
                return m_in.size() - m_at <= kMaxChunkLine || fail(QStringLiteral("The server's answer is not valid HTTP."));
            // Extensions after the semicolon are ignored and the size is hexadecimal: "1a;x=y"
            // gives 26 bytes. Size 0 marks the last chunk and leads to the trailer.
            const qsizetype semicolon = line.indexOf(';');
            bool ok = false;
            m_remaining = (semicolon < 0 ? line : line.left(semicolon)).trimmed().toLongLong(&ok, 16);
            if (!ok || m_remaining < 0)
                return fail(QStringLiteral("The server's answer is not valid HTTP."));
            m_stage = m_remaining == 0 ? Stage::trailer : Stage::chunkData;
            break;
        }
        case Stage::chunkEnd:
            // Only an empty line may follow the chunk's data, so a lone carriage return may wait
            // for its line feed, but more than two bytes without a line end fail.
            if (!takeLine(line))
                return m_in.size() - m_at <= 2 || fail(QStringLiteral("The server's answer is not valid HTTP."));
            if (!line.isEmpty())
                return fail(QStringLiteral("The server's answer is not valid HTTP."));
            m_stage = Stage::chunkSize;
            break;
        case Stage::trailer:
            // Trailer lines are read past without joining m_headers; the empty one ends the
            // answer.
            if (!takeLine(line))
                return m_in.size() - m_at <= kMaxChunkLine || fail(QStringLiteral("The server's answer is not valid HTTP."));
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

// Transfer-Encoding is a list, over one header or several ("gzip" then "chunked"): chunked framing
// wherever it stands, as the manager reads it.
bool AnswerReader::isChunked() const
{
    for (const auto &[name, value] : m_headers) {
        if (name.compare("transfer-encoding", Qt::CaseInsensitive) != 0)
            continue;
        for (const QByteArray &coding : value.split(','))
            if (coding.trimmed().compare("chunked", Qt::CaseInsensitive) == 0)
                return true;
    }
    return false;
}

bool AnswerReader::headLine(const QByteArray &line)
{
    // Zero means the status line is still due. The length check refuses "0200", which toInt would
    // read as 200.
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
        // A line starting with a blank continues the previous header and is joined to its value
        // with one space.
        if ((line.startsWith(' ') || line.startsWith('\t')) && !m_headers.isEmpty()) {
            m_headers.last().second += ' ' + line.trimmed();
            return true;
        }
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            m_headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        return true;
    }
    // The end of a head; an interim answer is followed by another.
    if (m_status < 200) {
        // Back to zero, so the next line is read as a status line, and the interim headers do not
        // mix with the final ones.
        m_status = 0;
        m_headers.clear();
        return true;
    }
    // The order matters: these answers end with the head even when they carry a length, and
    // chunked framing wins over Content-Length.
    if (m_bodiless || m_status == 204 || m_status == 304) {
        m_stage = Stage::done;
    } else if (isChunked()) {
        m_stage = Stage::chunkSize;
    } else if (const QByteArray length = header("content-length"); !length.isNull()) {
        bool ok = false;
        m_remaining = length.trimmed().toLongLong(&ok);
        if (!ok || m_remaining < 0)
            return fail(QStringLiteral("The server's answer is not valid HTTP."));
        // Set only for this framing, so announced() stays empty for chunked bodies and those that
        // run to the close.
        m_announced = m_remaining;
        m_stage = m_remaining == 0 ? Stage::done : Stage::length;
    } else {
        m_stage = Stage::untilClose;
    }
    return true;
}
