#pragma once
#include "services/webdav_item.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>
#include <vector>

// The responses of a listing as they are read: the texts of each in one run of bytes.
struct ListingBatch {
    struct Response {
        qsizetype hrefAt = 0;
        qsizetype hrefSize = 0;
        qsizetype lengthAt = -1;  // -1: none
        qsizetype lengthSize = 0;
        qsizetype dateAt = -1;
        qsizetype dateSize = 0;
        bool isCollection = false;
    };
    QByteArray text;
    std::vector<Response> responses;

    void add(QByteArrayView href, const QByteArray *length, const QByteArray *date, bool isCollection);
};

// Which responses of a Depth 1 listing of `requestedPath` are entries, and what they hold: only
// the folder's direct children, without dot names but for our own temporary files that were left
// unchanged long enough to be leftovers (a file, with a readable date); an href that names anything else (another
// origin than `origin`, another folder) or cannot be decoded drops its entry alone. Hrefs that
// carry `basePath` (the decoded path of the drive's base URL, ending with "/") lose it. Read-only
// once built, so another thread may use it.
class ListingEntryRules {
public:
    ListingEntryRules(const QString &requestedPath, QString basePath, QUrl origin);

    // Appends the entries of `batch` to `items`, in its order.
    void build(const ListingBatch &batch, QList<WebDAVItem> &items) const;

private:
    struct Entry {
        QString name;
        QString path;
    };
    std::optional<Entry> anyHref(QByteArrayView href) const;
    bool plainHref(QByteArrayView href, QByteArray &decoded, std::optional<Entry> &entry) const;

    QString m_requestedPath;  // as asked, with a leading "/"
    QString m_folderPath;     // the same with a trailing "/"
    QString m_basePath;
    QUrl m_origin;
    QString m_requestPath;    // the request URL's encoded path
    QDateTime m_listedAt = QDateTime::currentDateTime();
    QDateTime m_leftoverBefore;
    // The paths above in UTF-8, for reading plain hrefs as bytes; only when they convert back
    // unchanged.
    bool m_readsBytes = false;
    QByteArray m_requestedPathUtf8;
    QByteArray m_folderPathUtf8;
    QByteArray m_basePathUtf8;
};

// Builds the entries of a listing's batches on a thread of its own while the answer is still
// being read, in the order they came. A listing of one batch is built where it is finished.
class ListingEntryBuilder {
public:
    // `rules` outlives the builder.
    explicit ListingEntryBuilder(const ListingEntryRules &rules) : m_rules(rules) {}
    ~ListingEntryBuilder();
    ListingEntryBuilder(const ListingEntryBuilder &) = delete;
    ListingEntryBuilder &operator=(const ListingEntryBuilder &) = delete;

    void add(ListingBatch batch);
    // Entries built elsewhere, to follow those of the batches added before.
    void add(QList<WebDAVItem> built);
    // Every entry, once `last` is built too.
    QList<WebDAVItem> finish(ListingBatch last);

private:
    void queue(std::variant<ListingBatch, QList<WebDAVItem>> work);
    void run();

    const ListingEntryRules &m_rules;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::variant<ListingBatch, QList<WebDAVItem>>> m_waiting;
    bool m_closing = false;
    std::thread m_thread;
    QList<WebDAVItem> m_items;  // the thread's own until it is joined
};
