/*
 * Picks the responses out of a listing's XML events by element depth: root 1, response 2, href and
 * propstat 3, prop 4, its properties 5, collection 6. start() marks what is open and points
 * m_capture at the text to collect, text() appends to it, and end() undoes the marks and hands
 * each closed response to keep(). Full batches go to the builder or wait in m_full; the last,
 * partly filled one has to be fetched with takeBatch() or takeBatches().
 */
#include "services/webdav/listing_responses.h"

#include <utility>

void ListingResponseFields::clear()
{
    // The texts keep their room for the next response.
    href.resize(0);
    length.resize(0);
    date.resize(0);
    hasHref = hasPropstat = inFirstPropstat = hasProp = inFirstProp = false;
    hasResourceType = inFirstResourceType = isCollection = hasLength = hasDate = false;
}

void ListingResponses::start(QByteArrayView name)
{
    ++m_depth;
    if (m_depth == 2) {
        if (named(name, "response")) {
            m_response.clear();
            m_inResponse = true;
        }
        return;
    }
    // Elements inside a captured one change only the depth; their text joins the capture.
    if (!m_inResponse || m_capture)
        return;
    ResponseFields &r = m_response;
    if (m_depth == 3) {
        // hasHref stays set after the element closes, so a second href is passed over; the other
        // has flags work alike.
        if (named(name, "href") && !r.hasHref) {
            r.hasHref = true;
            m_capture = &r.href;
        } else if (named(name, "propstat") && !r.hasPropstat) {
            r.hasPropstat = r.inFirstPropstat = true;
        }
    } else if (m_depth == 4 && r.inFirstPropstat) {
        if (named(name, "prop") && !r.hasProp)
            r.hasProp = r.inFirstProp = true;
    } else if (m_depth == 5 && r.inFirstProp) {
        if (named(name, "resourcetype") && !r.hasResourceType) {
            r.hasResourceType = r.inFirstResourceType = true;
        } else if (named(name, "getcontentlength") && !r.hasLength) {
            r.hasLength = true;
            m_capture = &r.length;
        } else if (named(name, "getlastmodified") && !r.hasDate) {
            r.hasDate = true;
            m_capture = &r.date;
        }
    } else if (m_depth == 6 && r.inFirstResourceType && named(name, "collection")) {
        r.isCollection = true;
    }
    if (m_capture) {
        m_captureDepth = m_depth;
        wantsText = true;
    }
}

void ListingResponses::end(QByteArrayView)
{
    // The depth of the element that closes, the same number start() reached for it.
    const int closing = m_depth--;
    if (m_capture) {
        if (closing == m_captureDepth) {
            m_capture = nullptr;
            wantsText = false;
        }
        return;
    }
    if (!m_inResponse)
        return;
    switch (closing) {
    case 2:
        keep(m_response);
        m_inResponse = false;
        break;
    case 3:
        m_response.inFirstPropstat = false;
        break;
    case 4:
        m_response.inFirstProp = false;
        break;
    case 5:
        m_response.inFirstResourceType = false;
        break;
    default:
        break;
    }
}

// A response without a prop in its first propstat is no entry.
void ListingResponses::keep(const ResponseFields &fields)
{
    if (!fields.hasProp)
        return;
    m_batch.add(fields.href, fields.hasLength ? &fields.length : nullptr, fields.hasDate ? &fields.date : nullptr,
                fields.isCollection);
    if (m_batch.responses.size() == kBatchSize) {
        const qsizetype textSize = m_batch.text.size();
        if (m_builder)
            m_builder->add(std::exchange(m_batch, {}));
        else
            m_full.push_back(std::exchange(m_batch, {}));
        // Room for a quarter more than the last batch's text: 40000 bytes reserve 50000, so a
        // batch of like size fills without growing.
        m_batch.text.reserve(textSize + textSize / 4);
        m_batch.responses.reserve(kBatchSize);
    }
}

ListingBatch ListingResponses::takeBatch()
{
    return std::exchange(m_batch, {});
}

std::vector<ListingBatch> ListingResponses::takeBatches()
{
    std::vector<ListingBatch> batches = std::exchange(m_full, {});
    // The unfinished batch comes last to keep the answer's order; an empty one is left out.
    if (!m_batch.responses.empty())
        batches.push_back(takeBatch());
    return batches;
}

