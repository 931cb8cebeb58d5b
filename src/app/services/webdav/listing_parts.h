#pragma once
#include "services/webdav/listing_entries.h"
#include "services/webdav/xml_event_stream.h"

#include <QByteArray>
#include <QList>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// A run of a large answer's responses, cut where only the root is open, to be read apart.
struct ListingPart {
    ListingPart(QByteArray opening, QByteArray bytes) : opening(std::move(opening)), bytes(std::move(bytes)) {}

    const QByteArray opening;  // the root's start tag
    const QByteArray bytes;
    // Once read: where the run leaves the reader, and its entries; no place when the run is not
    // one the fast path reads whole from where only the root is open.
    std::optional<XmlEventStream::Run> place;
    QList<WebDAVItem> items;
    bool done = false;  // guarded by its readers
};

// A few threads of their own that read parts and build their entries, in the order they come.
// Few, because each thread that allocates keeps memory of its own.
class ListingPartReaders {
public:
    // `rules` outlives the readers.
    explicit ListingPartReaders(const ListingEntryRules &rules) : m_rules(rules) {}
    // Parts not yet begun are dropped; the ones being read are finished first.
    ~ListingPartReaders();
    ListingPartReaders(const ListingPartReaders &) = delete;
    ListingPartReaders &operator=(const ListingPartReaders &) = delete;

    void start(std::shared_ptr<ListingPart> part);
    bool isDone(const ListingPart &part);
    void wait(const ListingPart &part);

private:
    void run();
    void read(ListingPart &part) const;

    const ListingEntryRules &m_rules;
    std::mutex m_mutex;
    std::condition_variable m_work;
    std::condition_variable m_finished;
    std::deque<std::shared_ptr<ListingPart>> m_waiting;
    std::vector<std::thread> m_threads;
    bool m_stopping = false;
};
