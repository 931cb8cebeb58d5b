#include "services/webdav/webdav_multistatus.h"

#include "services/webdav/listing_entries.h"
#include "services/webdav/listing_parts.h"
#include "services/webdav/listing_responses.h"
#include "services/webdav_exception.h"
#include "services/webdav/xml_event_stream.h"
#include "utils/json_text.h"

#include <algorithm>
#include <deque>
#include <utility>

namespace {

qsizetype s_partSize = 64 * 1024;
constexpr size_t kMostParts = 3;  // read apart at once, which bounds the bytes held for them

// Where a response element starts in `bytes`, from `from` on: "<", a name whose local part is
// "response", then white space or ">". -1 when there is none yet.
qsizetype responseStart(QByteArrayView bytes, qsizetype from)
{
    for (qsizetype at = bytes.indexOf('<', from); at >= 0; at = bytes.indexOf('<', at + 1)) {
        qsizetype end = at + 1;
        qsizetype local = end;
        while (end < bytes.size()) {
            const char c = bytes[end];
            if (c == ':')
                local = end + 1;
            else if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'
                       || c == '-' || c == '.'))
                break;
            ++end;
        }
        if (end == bytes.size())
            return -1;
        const char next = bytes[end];
        if (bytes.sliced(local, end - local) == QByteArrayView("response")
            && (next == '>' || next == ' ' || next == '\t' || next == '\n'))
            return at;
    }
    return -1;
}

} // namespace

// A large answer is cut before response elements into parts of about s_partSize bytes. The first
// is read here; each later part is read apart on another thread, as it would be read where
// only the root is open, and is then taken as read if the reader here stands just there when it
// reaches the part; else the reader here reads the part's bytes itself. Either way the events,
// entries and errors are those of reading the answer in one go.
struct WebDAVMultistatus::ListingReader::State {
    State(const QString &requestedPath, QString basePath, QUrl origin)
        : rules(requestedPath, std::move(basePath), std::move(origin))
    {
    }
    void feed(const QByteArray &chunk);
    void settle(size_t mostWaiting);
    QList<WebDAVItem> finish();

    const ListingEntryRules rules;
    ListingEntryBuilder builder{rules};
    ListingResponses responses{&builder};
    XmlEventStream xml{responses};
    bool cutting = true;   // until the answer shows it cannot be cut
    QByteArray opening;    // the root's start tag, once the first part is read
    QByteArray unread;     // from unreadAt on: neither read nor cut into a part
    qsizetype unreadAt = 0;
    qsizetype searchedTo = 0;  // no place to cut before this
    std::deque<std::shared_ptr<ListingPart>> parts;  // cut, in order
    ListingPartReaders readers{rules};
};

void WebDAVMultistatus::ListingReader::State::feed(const QByteArray &chunk)
{
    if (!cutting) {
        xml.feed(chunk);
        return;
    }
    // A piece that comes when nothing waits is taken as it is, not copied.
    if (unreadAt == unread.size()) {
        unread = chunk;
        unreadAt = searchedTo = 0;
    } else {
        if (unreadAt > 0) {
            unread = unread.sliced(unreadAt);
            searchedTo -= unreadAt;
            unreadAt = 0;
        }
        unread.append(chunk);
    }
    while (true) {
        settle(kMostParts);
        const qsizetype from = std::max(unreadAt + s_partSize, searchedTo);
        const qsizetype cut = unread.size() > from ? responseStart(unread, from) : -1;
        if (cut < 0) {
            searchedTo = std::max(from, unread.size() - 64);  // a start tag may be cut at the end
            if (unread.size() - unreadAt > 4 * s_partSize) {
                // No place to cut: read on here.
                cutting = false;
                settle(0);
                xml.feed(QByteArrayView(unread).sliced(unreadAt));
                unread.clear();
                unreadAt = 0;
            }
            return;
        }
        const qsizetype partAt = std::exchange(unreadAt, cut);
        if (opening.isEmpty()) {
            xml.feed(QByteArrayView(unread).sliced(partAt, cut - partAt));
            opening = xml.atTopLevel() ? xml.rootOpening() : QByteArray();
            if (opening.isEmpty()) {
                cutting = false;
                xml.feed(QByteArrayView(unread).sliced(unreadAt));
                unread.clear();
                unreadAt = 0;
                return;
            }
            continue;
        }
        // A copy: sharing the piece would keep all of it while the part waits.
        parts.push_back(std::make_shared<ListingPart>(opening, unread.sliced(partAt, cut - partAt)));
        readers.start(parts.back());
    }
}

// Takes the parts read so far, in order, waiting for them while more than `mostWaiting` wait.
void WebDAVMultistatus::ListingReader::State::settle(size_t mostWaiting)
{
    while (!parts.empty() && (parts.size() > mostWaiting || readers.isDone(*parts.front()))) {
        const std::shared_ptr<ListingPart> part = std::move(parts.front());
        parts.pop_front();
        readers.wait(*part);
        if (part->place && xml.atTopLevel()) {
            ListingBatch before = responses.takeBatch();
            if (!before.responses.empty())
                builder.add(std::move(before));
            builder.add(std::move(part->items));
            xml.passOver(*part->place);
        } else {
            xml.feed(part->bytes);
        }
    }
}

QList<WebDAVItem> WebDAVMultistatus::ListingReader::State::finish()
{
    settle(0);
    if (cutting)
        xml.feed(QByteArrayView(unread).sliced(unreadAt));
    unread.clear();
    xml.finish();
    return builder.finish(responses.takeBatch());
}

WebDAVMultistatus::ListingReader::ListingReader(QString requestedPath, QString basePath, QUrl origin)
    : d(new State(requestedPath, std::move(basePath), std::move(origin)))
{
}

WebDAVMultistatus::ListingReader::~ListingReader() = default;

void WebDAVMultistatus::ListingReader::feed(const QByteArray &chunk)
{
    d->feed(chunk);
}

QList<WebDAVItem> WebDAVMultistatus::ListingReader::finish()
{
    QList<WebDAVItem> items = d->finish();
    // Entries with dot names are leftovers of ours; they are rare, so the list is left as it is
    // unless one is there.
    const auto isLeftover = [](const WebDAVItem &item) { return item.name.startsWith(QLatin1Char('.')); };
    if (std::any_of(items.cbegin(), items.cend(), isLeftover)) {
        for (const WebDAVItem &item : std::as_const(items)) {
            if (isLeftover(item))
                m_leftovers.append(item.path);
        }
        items.removeIf(isLeftover);
    }
    return items;
}

QList<WebDAVItem> WebDAVMultistatus::items(const QByteArray &body, const QString &requestedPath, const QString &basePath)
{
    ListingReader reader(requestedPath, basePath);
    reader.feed(body);
    return reader.finish();
}

void WebDAVMultistatus::detail::setPartSizeForTest(qsizetype bytes)
{
    s_partSize = bytes;
}

namespace {

// The first non-empty "quota-used-bytes", anywhere in the document.
struct QuotaFinder : XmlEvents {
    std::optional<QByteArray> found;
    QByteArray collected;
    int openQuota = 0;

    void start(QByteArrayView name) override
    {
        if (!found && named(name, "quota-used-bytes") && openQuota++ == 0)
            collected.clear();
    }
    void end(QByteArrayView name) override
    {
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

std::optional<WebDAVMultistatus::Resource> WebDAVMultistatus::resource(const QByteArray &body)
{
    ListingResponses responses(nullptr);
    try {
        XmlEventStream xml(responses);
        xml.feed(body);
        xml.finish();
    } catch (const WebDAVException &) {
        return std::nullopt;
    }
    for (const ListingBatch &batch : responses.takeBatches()) {
        if (batch.responses.empty())
            continue;
        const ListingBatch::Response &first = batch.responses.front();
        Resource found{first.isCollection, std::nullopt, batch.text.sliced(first.hrefAt, first.hrefSize)};
        if (first.lengthAt >= 0)
            found.length = JsonText::parseWholeNumber(QString::fromUtf8(batch.text.sliced(first.lengthAt, first.lengthSize)));
        return found;
    }
    return std::nullopt;
}

std::optional<WebDAVQuota> WebDAVMultistatus::quota(const QByteArray &body)
{
    QuotaFinder finder;
    try {
        XmlEventStream xml(finder);
        xml.feed(body);
        xml.finish();
    } catch (const WebDAVException &) {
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
