/*
 * Turns the raw responses of a WebDAV folder listing into items, normally on a worker thread while
 * more of the listing arrives. ListingBatch packs the texts of many responses into one buffer,
 * ListingEntryRules decides which hrefs are direct children and builds their items, and
 * ListingEntryBuilder queues batches for its thread in order of arrival. The thread starts with
 * the first add; finish queues the last batch, waits and hands over the list. The mutex guards the
 * queue and the closing flag, while the item list belongs to the worker until it is joined.
 */
#include "services/webdav/listing_entries.h"

#include "services/webdav/temporary_names.h"
#include "services/webdav/webdav_paths.h"
#include "utils/http_date.h"
#include "utils/json_text.h"

#include <cstring>
#include <limits>
#include <utility>

namespace {

// The path of an href relative to the drive's root: a server that mounts the drive below a
// path of its own ("/dav/site/") names entries with that path in front.
QString relativeToDrive(const QString &decoded, const QString &basePath)
{
    if (basePath == QLatin1String("/"))
        return decoded;
    // Keeps the base's closing slash as the new leading one: with the base "/dav/site/" (10
    // characters), "/dav/site/a.txt" is cut at 9 and gives "/a.txt".
    if (decoded.startsWith(basePath))
        return decoded.mid(basePath.size() - 1);
    // The mount point itself, named without its closing slash.
    if (decoded + QLatin1Char('/') == basePath)
        return QStringLiteral("/");
    return decoded;
}

bool isAscii(QByteArrayView bytes)
{
    for (const char c : bytes) {
        if (uchar(c) >= 0x80)
            return false;
    }
    return true;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A file's length as the listing gives it: a whole number with an optional sign and white space
// around; 0 when it is negative or not such a number.
qint64 lengthOf(QByteArrayView text)
{
    // Text with other characters goes to the general parser; the loop below handles the usual
    // ASCII digits without building a QString.
    if (!isAscii(text))
        return qMax<qint64>(0, JsonText::parseWholeNumber(QString::fromUtf8(text)).value_or(0));
    text = text.trimmed();
    if (text.startsWith('-'))
        return 0;
    // Only one sign is taken off, so "++5" fails at the second plus and gives 0.
    if (text.startsWith('+'))
        text = text.sliced(1);
    if (text.isEmpty())
        return 0;
    qint64 value = 0;
    for (const char c : text) {
        // Tests for overflow before multiplying. With 922337203685477580 read so far, a next digit
        // 7 reaches the largest qint64 and is accepted, while 8 gives 0.
        if (c < '0' || c > '9' || value > (std::numeric_limits<qint64>::max() - (c - '0')) / 10)
            return 0;
        value = value * 10 + (c - '0');
    }
    return value;
}

// Whether a decoded path has a "." or ".." segment.
bool hasDotSegment(QByteArrayView path)
{
    for (qsizetype at = path.indexOf('.'); at >= 0; at = path.indexOf('.', at + 1)) {
        // Only a dot at the start of a segment matters, so "a.txt" is passed over. In "/a/../b"
        // the dot after the slash is followed by a second dot and a slash, which is a match; "/.x"
        // is not.
        if (at > 0 && path[at - 1] != '/')
            continue;
        qsizetype end = at + 1;
        if (end < path.size() && path[end] == '.')
            ++end;
        if (end == path.size() || path[end] == '/')
            return true;
    }
    return false;
}

} // namespace

void ListingBatch::add(QByteArrayView href, const QByteArray *length, const QByteArray *date, bool isCollection)
{
    Response response;
    response.isCollection = isCollection;
    // Positions are stored instead of views, because a later append may move the buffer.
    response.hrefAt = text.size();
    response.hrefSize = href.size();
    text.append(href);
    if (length) {
        response.lengthAt = text.size();
        response.lengthSize = length->size();
        text.append(*length);
    }
    if (date) {
        response.dateAt = text.size();
        response.dateSize = date->size();
        text.append(*date);
    }
    responses.push_back(response);
}

ListingEntryRules::ListingEntryRules(const QString &requestedPath, QString basePath, QUrl origin)
    : m_basePath(std::move(basePath)), m_origin(std::move(origin))
{
    // "docs" becomes "/docs" here and "/docs/" as the folder path, so children can be found by
    // prefix.
    m_requestedPath = requestedPath.startsWith(QLatin1Char('/')) ? requestedPath : u'/' + requestedPath;
    m_folderPath = m_requestedPath.endsWith(QLatin1Char('/')) ? m_requestedPath : m_requestedPath + u'/';
    // The base brings its own closing slash, so the leading one of the requested path is dropped
    // to avoid a double.
    m_requestPath = WebDAVPaths::encode(m_basePath) + WebDAVPaths::encode(m_requestedPath.mid(1));
    m_requestedPathUtf8 = m_requestedPath.toUtf8();
    m_folderPathUtf8 = m_folderPath.toUtf8();
    m_basePathUtf8 = m_basePath.toUtf8();
    m_leftoverBefore = m_listedAt.addSecs(-std::chrono::seconds(TemporaryNames::leftoverAge).count());
    // The byte route is allowed only if both paths survive the trip through UTF-8, which a lone
    // surrogate does not, and if the base ends with the slash that its slicing relies on.
    m_readsBytes = QString::fromUtf8(m_requestedPathUtf8) == m_requestedPath
                   && QString::fromUtf8(m_basePathUtf8) == m_basePath && m_basePath.endsWith(u'/');
}

void ListingEntryRules::build(const ListingBatch &batch, QList<WebDAVItem> &items) const
{
    QByteArray decoded;  // room for each href's bytes
    const QByteArrayView text(batch.text);
    for (const ListingBatch::Response &response : batch.responses) {
        const QByteArrayView href = text.sliced(response.hrefAt, response.hrefSize);
        std::optional<Entry> entry;
        if (!m_readsBytes || !plainHref(href, decoded, entry))
            entry = anyHref(href);
        if (!entry)
            continue;
        // A date that is missing or cannot be read has two effects: a dot name is dropped, as its
        // age is unknown, and any other entry takes the time of the listing.
        const std::optional<QDateTime> date =
            response.dateAt >= 0 ? HttpDate::parse(text.sliced(response.dateAt, response.dateSize)) : std::nullopt;
        // A dot name here is a temporary file of ours: kept only when it is a stale leftover.
        if (entry->name.startsWith(QLatin1Char('.')) && (response.isCollection || !date || *date > m_leftoverBefore))
            continue;
        const qint64 size =
            response.lengthAt >= 0 ? lengthOf(text.sliced(response.lengthAt, response.lengthSize)) : 0;
        const QDateTime modified = date.value_or(m_listedAt);
        items.append(WebDAVItem{std::move(entry->name), std::move(entry->path), response.isCollection, size, modified});
    }
}

// The general route, working on QString, for full addresses, relative hrefs and those with raw
// non-ASCII bytes. Its keep-or-drop rules must match plainHref, or the result would depend on how
// a server spells its hrefs.
std::optional<ListingEntryRules::Entry> ListingEntryRules::anyHref(QByteArrayView href) const
{
    const QString hrefText = QString::fromUtf8(href).trimmed();
    if (hrefText.isEmpty())
        return std::nullopt;
    const std::optional<QString> encoded = WebDAVPaths::hrefPath(hrefText, m_origin, m_requestPath);
    const std::optional<QString> decoded = encoded ? WebDAVPaths::decodeSegments(*encoded) : std::nullopt;
    if (!decoded || !WebDAVPaths::isSafe(*decoded))
        return std::nullopt;
    QString path = relativeToDrive(*decoded, m_basePath);
    // A listing also names the folder itself, with or without the closing slash; that and
    // everything outside the folder is dropped.
    if (path == m_folderPath || path == m_requestedPath || !path.startsWith(m_folderPath))
        return std::nullopt;
    // For the folder "/docs/", "/docs/sub/" gives the name "sub", while "/docs/sub/x" still holds
    // a slash and is dropped as a deeper entry. The path keeps its closing slash.
    QStringView name = QStringView(path).mid(m_folderPath.size());
    if (name.endsWith(QLatin1Char('/')))
        name.chop(1);
    if (name.isEmpty() || name.contains(QLatin1Char('/'))
        || (name.startsWith(QLatin1Char('.')) && !TemporaryNames::isOurs(name)))
        return std::nullopt;
    QString nameText = name.toString();
    return Entry{std::move(nameText), std::move(path)};
}

// The same rules on the href's bytes, for the usual href: a path of ASCII from the root. False
// when the href is of another kind; else `entry` is set when the href is kept.
bool ListingEntryRules::plainHref(QByteArrayView href, QByteArray &decoded, std::optional<Entry> &entry) const
{
    if (!isAscii(href))
        return false;
    href = href.trimmed();
    // Full addresses, relative hrefs and "//host" forms return false and go to anyHref; an empty
    // href returns true without an entry, which drops it.
    if (!href.startsWith('/') || href.startsWith("//"))
        return href.isEmpty();
    // Decoding only shrinks the text, three bytes to one per escape, so the href's size is room
    // enough. The buffer is reused from one href to the next.
    decoded.resize(href.size());
    char *out = decoded.data();
    bool ascii = true;
    for (qsizetype i = 0; i < href.size(); ++i) {
        char c = href[i];
        if (c == '%') {
            // An escape cut short, such as "%4" at the end, or one with a digit that is not
            // hexadecimal, drops the href.
            const int high = i + 2 < href.size() ? hexDigit(href[i + 1]) : -1;
            const int low = high >= 0 ? hexDigit(href[i + 2]) : -1;
            if (low < 0)
                return true;
            // "%41" gives 4 * 16 + 1 = 65, the letter "A".
            c = char(high << 4 | low);
            if (c == '/')
                return true;  // "%2F" never becomes a separator
            ascii = ascii && uchar(c) < 0x80;
            i += 2;
        }
        // Tested after decoding, so "%5C" and "%00" are dropped as well as the plain characters.
        if (c == '\\' || c == '\0')
            return true;
        *out++ = c;
    }
    decoded.resize(out - decoded.constData());
    // Only escapes can bring in high bytes here, so the UTF-8 check is skipped when none did. Dot
    // segments are sought after decoding, which also catches "%2E%2E".
    if ((!ascii && !decoded.isValidUtf8()) || hasDotSegment(decoded))
        return true;
    QByteArrayView path(decoded);
    // Does on bytes what relativeToDrive does on text; the two have to agree.
    if (m_basePathUtf8 != QByteArrayView("/")) {
        if (path.startsWith(m_basePathUtf8))
            path = path.sliced(m_basePathUtf8.size() - 1);
        else if (path.size() + 1 == m_basePathUtf8.size() && m_basePathUtf8.startsWith(path))
            path = QByteArrayView("/");
    }
    if (path == m_folderPathUtf8 || path == m_requestedPathUtf8 || !path.startsWith(m_folderPathUtf8))
        return true;
    QByteArrayView name = path.sliced(m_folderPathUtf8.size());
    if (name.endsWith('/'))
        name.chop(1);
    if (name.isEmpty() || name.contains('/') || (name.startsWith('.') && !TemporaryNames::isOurs(name)))
        return true;
    // The path starts with "/", so a U+FEFF in it is kept as a character.
    QString pathText = QString::fromUtf8(path);
    // Positions are counted in UTF-16 units from here on, not in bytes: the folder "/é/" has 4
    // bytes but 3 units, so m_folderPath gives the offset and not its UTF-8 form.
    const qsizetype nameEnd = pathText.size() - (path.endsWith('/') ? 1 : 0);
    QString nameText = pathText.sliced(m_folderPath.size(), nameEnd - m_folderPath.size());
    entry = Entry{std::move(nameText), std::move(pathText)};
    return true;
}

// After finish the thread is already joined and nothing is left to do. Otherwise the batch being
// built is completed first, since join waits for it.
ListingEntryBuilder::~ListingEntryBuilder()
{
    if (!m_thread.joinable())
        return;
    {
        const std::lock_guard lock(m_mutex);
        m_waiting.clear();  // a listing given up: what waits is not built
        m_closing = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void ListingEntryBuilder::add(ListingBatch batch)
{
    queue(std::move(batch));
}

void ListingEntryBuilder::add(QList<WebDAVItem> built)
{
    queue(std::move(built));
}

// The thread is started only after the first work is queued, so it finds it without a wake-up.
// m_thread is read without the lock, so add, finish and the destructor belong to one calling
// thread.
void ListingEntryBuilder::queue(std::variant<ListingBatch, QList<WebDAVItem>> work)
{
    {
        const std::lock_guard lock(m_mutex);
        m_waiting.push_back(std::move(work));
    }
    if (!m_thread.joinable())
        m_thread = std::thread([this] { run(); });
    else
        m_wake.notify_one();
}

QList<WebDAVItem> ListingEntryBuilder::finish(ListingBatch last)
{
    // Nothing was queued before, so a listing of a single batch is built right here without
    // starting a thread.
    if (!m_thread.joinable()) {
        m_rules.build(last, m_items);
        return std::move(m_items);
    }
    {
        const std::lock_guard lock(m_mutex);
        // Queued behind the earlier batches, which keeps the items in the order of the listing.
        m_waiting.push_back(std::move(last));
        m_closing = true;
    }
    m_wake.notify_one();
    // Once joined, the worker no longer touches m_items, so the list can be moved out without the
    // lock.
    m_thread.join();
    return std::move(m_items);
}

void ListingEntryBuilder::run()
{
    std::unique_lock lock(m_mutex);
    while (true) {
        m_wake.wait(lock, [this] { return m_closing || !m_waiting.empty(); });
        // The closing flag alone does not stop the loop: it ends when the queue is empty too, so
        // everything queued before finish is still built.
        if (m_waiting.empty())
            return;
        std::variant<ListingBatch, QList<WebDAVItem>> work = std::move(m_waiting.front());
        m_waiting.pop_front();
        // Released while building, so the calling thread can queue more batches meanwhile. The
        // item list needs no lock, as only this thread changes it while it runs.
        lock.unlock();
        if (const auto *batch = std::get_if<ListingBatch>(&work))
            m_rules.build(*batch, m_items);
        else
            m_items.append(std::move(std::get<QList<WebDAVItem>>(work)));
        lock.lock();
    }
}
