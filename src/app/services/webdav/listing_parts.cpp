/*
 * Reads cut-out runs of a listing on a few threads and builds their entries there. start() queues
 * a part and wakes a thread; run() takes the oldest, reads it with the mutex released and sets
 * done under it, so place and items may be used once isDone() or wait() has seen done.
 */
#include "services/webdav/listing_parts.h"

#include "services/webdav/listing_responses.h"

#include <algorithm>

namespace {

size_t readerCount()
{
    // Between 1 and 3 threads: an unknown core count of 0 becomes 2 and gives 1, while 8 cores
    // become 4 and give 3.
    return std::clamp<size_t>(std::thread::hardware_concurrency(), 2, 4) - 1;
}

} // namespace

ListingPartReaders::~ListingPartReaders()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_waiting.clear();
    }
    m_work.notify_all();
    for (std::thread &thread : m_threads)
        thread.join();
}

void ListingPartReaders::start(std::shared_ptr<ListingPart> part)
{
    {
        const std::lock_guard lock(m_mutex);
        m_waiting.push_back(std::move(part));
        if (m_threads.size() < readerCount())
            m_threads.emplace_back([this] { run(); });
    }
    m_work.notify_one();
}

bool ListingPartReaders::isDone(const ListingPart &part)
{
    const std::lock_guard lock(m_mutex);
    return part.done;
}

void ListingPartReaders::wait(const ListingPart &part)
{
    std::unique_lock lock(m_mutex);
    m_finished.wait(lock, [&part] { return part.done; });
}

void ListingPartReaders::run()
{
    std::unique_lock lock(m_mutex);
    while (true) {
        m_work.wait(lock, [this] { return m_stopping || !m_waiting.empty(); });
        if (m_stopping)
            return;
        const std::shared_ptr<ListingPart> part = std::move(m_waiting.front());
        m_waiting.pop_front();
        lock.unlock();
        read(*part);
        lock.lock();
        part->done = true;
        m_finished.notify_all();
    }
}

void ListingPartReaders::read(ListingPart &part) const
{
    ListingResponses responses(nullptr);
    part.place = XmlEventStream::readRun(responses, part.opening, part.bytes);
    // Without a place the part gets no entries, even if some responses were collected before the
    // reading gave up.
    if (part.place) {
        for (const ListingBatch &batch : responses.takeBatches())
            m_rules.build(batch, part.items);
    }
}
