#pragma once
#include "services/webdav/listing_entries.h"
#include "services/webdav/xml_event_stream.h"

#include <QByteArray>
#include <vector>

// What one response element holds, as far as a listing reads it (texts in UTF-8).
struct ListingResponseFields {
    QByteArray href;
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

    void clear();
};

// Collects the responses of a listing from its XML events, in batches: only the root's own
// response elements count, and in each only its first href and the first prop of its first
// propstat. A response without that prop is no entry.
class ListingResponses : public XmlEvents {
public:
    static constexpr size_t kBatchSize = 256;

    // Full batches go to `builder`; without one they are kept for takeBatches().
    explicit ListingResponses(ListingEntryBuilder *builder) : m_builder(builder) { wantsText = false; }

    void start(QByteArrayView name) override;
    void end(QByteArrayView name) override;
    void text(QByteArrayView utf8) override
    {
        if (m_capture)
            m_capture->append(utf8);
    }

    // The batch being filled.
    ListingBatch takeBatch();
    // Every batch kept and the one being filled, in order.
    std::vector<ListingBatch> takeBatches();

private:
    using ResponseFields = ListingResponseFields;
    void keep(const ResponseFields &fields);

    ListingEntryBuilder *m_builder;
    ListingBatch m_batch;
    std::vector<ListingBatch> m_full;
    int m_depth = 0;
    bool m_inResponse = false;
    ResponseFields m_response;
    QByteArray *m_capture = nullptr;  // the text being collected, and the depth of its element
    int m_captureDepth = 0;
};
