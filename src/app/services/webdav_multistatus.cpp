/*
 * Turns PROPFIND answers into drive entries or a used-bytes count by listening to XML events
 * instead of building a tree. For a listing, feed() pushes bytes into the stream, which reports to
 * State; start(), text() and end() track the element depth and fill one ResponseFields that is
 * reused for response after response. When a response closes, keep() adds it to a batch, full
 * batches go to the builder, and finish() ends the stream before handing over the last batch.
 * quota() runs a smaller listener over a whole body.
 */
#include "services/webdav_multistatus.h"

#include "services/listing_entries.h"
#include "services/webdav_exception.h"
#include "services/xml_event_stream.h"
#include "utils/json_text.h"

#include <cstring>
#include <utility>

namespace {

// What one response element holds, as far as the listing reads it (texts in UTF-8).
struct ResponseFields {
    QByteArray href;
    // A has flag stays set until clear(), so a repeated element is passed over; an inFirst flag
    // holds only while that element is open.
    bool hasHref = false;
    bool hasPropstat = false;
    bool inFirstPropstat = false;
    bool hasProp = false;
    bool inFirstProp = false;
    bool hasResourceType = false;
    bool inFirstResourceType = false;
    bool isCollection = false;
    bool hasLength = false;
    QByteArray length;
    bool hasDate = false;
    QByteArray date;

    void clear()
    {
        // The texts keep their room for the next response.
        href.resize(0);
        length.resize(0);
        date.resize(0);
        hasHref = hasPropstat = inFirstPropstat = hasProp = inFirstProp = false;
        hasResourceType = inFirstResourceType = isCollection = hasLength = hasDate = false;
    }
};

// Compared inline: this runs for every element of a listing.
template<qsizetype N>
bool named(QByteArrayView name, const char (&literal)[N])
{
    // N counts the literal's closing NUL: "href" has N = 5, so four bytes are compared. The size
    // test comes first, so memcmp never reads past the name.
    return name.size() == N - 1 && std::memcmp(name.data(), literal, N - 1) == 0;
}

} // namespace

struct WebDAVMultistatus::ListingReader::State : XmlEvents {
    State(const QString &requestedPath, QString basePath, QUrl origin)
        : rules(requestedPath, std::move(basePath), std::move(origin))
    {
        // Text is wanted only during a capture; start() and end() switch this together with
        // capture.
        wantsText = false;
    }

    // Full batches of responses are built into entries on another thread while the rest of
    // the answer is read.
    static constexpr size_t kBatchSize = 256;

    // builder is initialised from rules, and members are built in the order declared, so rules
    // must stay above it.
    const ListingEntryRules rules;
    ListingEntryBuilder builder{rules};
    ListingBatch batch;
    XmlEventStream xml{*this};
    int depth = 0;
    bool inResponse = false;
    ResponseFields response;
    QByteArray *capture = nullptr;  // the text being collected, and the depth of its element
    int captureDepth = 0;

    void start(QByteArrayView name) override;
    void end(QByteArrayView name) override;
    void text(QByteArrayView utf8) override
    {
        // Appending joins a text that comes in pieces, and takes in the text of elements nested in
        // the captured one.
        if (capture)
            capture->append(utf8);
    }
    void keep(const ResponseFields &fields);
};

// Only the root's own response elements count, and in each only its first href and the first
// prop of its first propstat.
void WebDAVMultistatus::ListingReader::State::start(QByteArrayView name)
{
    ++depth;
    // The root is at depth 1, so a response nested any deeper than 2 is not taken for an entry.
    if (depth == 2) {
        if (named(name, "response")) {
            response.clear();
            inResponse = true;
        }
        return;
    }
    if (!inResponse || capture)
        return;
    ResponseFields &r = response;
    if (depth == 3) {
        if (named(name, "href") && !r.hasHref) {
            r.hasHref = true;
            capture = &r.href;
        } else if (named(name, "propstat") && !r.hasPropstat) {
            r.hasPropstat = r.inFirstPropstat = true;
        }
    } else if (depth == 4 && r.inFirstPropstat) {
        if (named(name, "prop") && !r.hasProp)
            r.hasProp = r.inFirstProp = true;
    } else if (depth == 5 && r.inFirstProp) {
        if (named(name, "resourcetype") && !r.hasResourceType) {
            r.hasResourceType = r.inFirstResourceType = true;
        } else if (named(name, "getcontentlength") && !r.hasLength) {
            r.hasLength = true;
            capture = &r.length;
        } else if (named(name, "getlastmodified") && !r.hasDate) {
            r.hasDate = true;
            capture = &r.date;
        }
    } else if (depth == 6 && r.inFirstResourceType && named(name, "collection")) {
        r.isCollection = true;
    }
    // capture was null on the way in, so it is set here only if this element has just claimed it.
    // The depth tells end() which closing tag finishes the text.
    if (capture) {
        captureDepth = depth;
        wantsText = true;
    }
}

void WebDAVMultistatus::ListingReader::State::end(QByteArrayView)
{
    const int closing = depth--;
    // For an href at depth 3, a nested element closes with 4 and changes nothing, then 3 ends the
    // capture.
    if (capture) {
        if (closing == captureDepth) {
            capture = nullptr;
            wantsText = false;
        }
        return;
    }
    if (!inResponse)
        return;
    // A sibling closing at the same depth lowers a flag that is already down, since the flagged
    // element closes before a sibling can open.
    switch (closing) {
    case 2:
        keep(response);
        inResponse = false;
        break;
    case 3:
        response.inFirstPropstat = false;
        break;
    case 4:
        response.inFirstProp = false;
        break;
    case 5:
        response.inFirstResourceType = false;
        break;
    default:
        break;
    }
}

// A response without a prop in its first propstat is no entry.
void WebDAVMultistatus::ListingReader::State::keep(const ResponseFields &fields)
{
    if (!fields.hasProp)
        return;
    // A null pointer tells a missing field apart from one that is present but empty.
    batch.add(fields.href, fields.hasLength ? &fields.length : nullptr, fields.hasDate ? &fields.date : nullptr,
              fields.isCollection);
    if (batch.responses.size() == kBatchSize) {
        // Read before exchange() leaves an empty batch behind. A quarter is added as headroom:
        // 4000 bytes of text reserve 5000 for the next batch.
        const qsizetype textSize = batch.text.size();
        builder.add(std::exchange(batch, {}));
        batch.text.reserve(textSize + textSize / 4);
        batch.responses.reserve(kBatchSize);
    }
}

WebDAVMultistatus::ListingReader::ListingReader(QString requestedPath, QString basePath, QUrl origin)
    : d(new State(requestedPath, std::move(basePath), std::move(origin)))
{
}

WebDAVMultistatus::ListingReader::~ListingReader() = default;

void WebDAVMultistatus::ListingReader::feed(const QByteArray &chunk)
{
    d->xml.feed(chunk);
}

QList<WebDAVItem> WebDAVMultistatus::ListingReader::finish()
{
    // Ending the stream may still deliver events that reach keep(), so the batch is taken only
    // afterwards.
    d->xml.finish();
    return d->builder.finish(std::exchange(d->batch, {}));
}

QList<WebDAVItem> WebDAVMultistatus::items(const QByteArray &body, const QString &requestedPath, const QString &basePath)
{
    ListingReader reader(requestedPath, basePath);
    reader.feed(body);
    return reader.finish();
}

namespace {

// The first non-empty "quota-used-bytes", anywhere in the document.
struct QuotaFinder : XmlEvents {
    std::optional<QByteArray> found;
    QByteArray collected;
    // Counts quota elements open inside one another; the outermost one starts and ends the
    // collected text.
    int openQuota = 0;

    void start(QByteArrayView name) override
    {
        if (!found && named(name, "quota-used-bytes") && openQuota++ == 0)
            collected.clear();
    }
    void end(QByteArrayView name) override
    {
        // Blank text leaves found unset, so the search goes on: an empty element followed by one
        // holding 2048 gives 2048.
        if (!found && named(name, "quota-used-bytes") && --openQuota == 0 && !collected.trimmed().isEmpty())
            found = collected;
    }
    void text(QByteArrayView utf8) override
    {
        if (!found && openQuota > 0)
            collected.append(utf8);
    }
};

} // namespace

std::optional<WebDAVQuota> WebDAVMultistatus::quota(const QByteArray &body)
{
    QuotaFinder finder;
    try {
        XmlEventStream xml(finder);
        xml.feed(body);
        xml.finish();
    } catch (const WebDAVException &) {
        // A fault late in the document also discards a value found before it.
        return std::nullopt;
    }
    if (!finder.found)
        return std::nullopt;
    const std::optional<qint64> used = JsonText::parseWholeNumber(QString::fromUtf8(*finder.found));
    // A negative count of bytes means the server does not know.
    if (!used || *used < 0)
        return std::nullopt;
    return WebDAVQuota{*used};
}
