#pragma once
#include "app_export.h"

#include "services/http/http_request.h"

#include <optional>

namespace StreamedUpload::detail {

// Reads one HTTP/1.1 answer as it arrives: interim (1xx) answers are skipped, then the status
// line, the headers, and a body by its length, in chunks, or up to the close.
class KIV_APP_EXPORT AnswerReader {
public:
    explicit AnswerReader(bool bodiless) : m_bodiless(bodiless) {}

    // False once the bytes are no valid answer; error() says why.
    bool feed(const QByteArray &bytes);
    // The connection ended: a body that runs to the close is complete.
    void closed();

    // The final answer's status line and headers are in (interim answers do not count).
    bool headDone() const { return m_stage != Stage::head; }
    bool complete() const { return m_stage == Stage::done; }
    const QString &error() const { return m_error; }
    int status() const { return m_status; }
    const HttpRequest::Headers &headers() const { return m_headers; }
    std::optional<qint64> announced() const { return m_announced; }
    qint64 bodySize() const { return m_body.size(); }
    // The first header of that name; null when there is none.
    QByteArray header(const char *name) const;
    HttpRequest::Answer take() { return HttpRequest::Answer{m_status, std::move(m_body), std::move(m_headers)}; }

private:
    enum class Stage { head, length, chunkSize, chunkData, chunkEnd, trailer, untilClose, done };

    bool fail(const QString &why);
    bool takeLine(QByteArray &line);
    void takeBody(qint64 most);
    bool parse();
    bool headLine(const QByteArray &line);
    bool isChunked() const;

    bool m_bodiless;
    Stage m_stage = Stage::head;
    QByteArray m_in;
    qsizetype m_at = 0;
    qsizetype m_scanned = 0;  // of m_in, found to hold no line end
    qsizetype m_headBytes = 0;
    int m_status = 0;
    HttpRequest::Headers m_headers;
    std::optional<qint64> m_announced;
    qint64 m_remaining = 0;
    QByteArray m_body;
    QString m_error;
};

}
