#pragma once
#include "app_export.h"
#include "services/webdav_item.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <memory>
#include <optional>

// Reading the multistatus documents that PROPFIND answers with. Elements are matched by local
// name; prefixes and namespaces do not matter.
namespace WebDAVMultistatus {

// Reads a Depth 1 listing of `requestedPath` while its body arrives, building each entry when
// its response element closes and keeping nothing else. The same bytes give the same answer
// however they are split. The entries come in the server's order: only the folder's direct
// children, without dot names; an href that names anything else (another origin than
// `origin`, another folder, a nested response) or cannot be decoded drops its entry alone.
// Hrefs that carry `basePath` (the decoded path of the drive's base URL, ending with "/") lose
// it, so every path is relative to the drive's root.
class KIV_APP_EXPORT ListingReader {
public:
    ListingReader(QString requestedPath, QString basePath, QUrl origin = {});
    ~ListingReader();
    ListingReader(const ListingReader &) = delete;
    ListingReader &operator=(const ListingReader &) = delete;

    // The next piece of the body. Never raises; the first problem is kept for finish().
    void feed(const QByteArray &chunk);
    // The entries once the whole body is in. A body that is not well-formed XML or not valid in
    // its encoding raises WebDAVException.
    QList<WebDAVItem> finish();
    // After finish(): the paths of the temporary files of ours that the folder holds and that
    // were left unchanged for at least TemporaryNames::leftoverAge. They are no entries.
    const QStringList &leftovers() const { return m_leftovers; }

private:
    struct State;
    std::unique_ptr<State> d;
    QStringList m_leftovers;
};

// The same for a body that is already complete.
KIV_APP_EXPORT QList<WebDAVItem> items(const QByteArray &body, const QString &requestedPath, const QString &basePath);

// What a Depth 0 answer says of the one resource it describes, from the first prop of the first
// propstat of its first response; none when there is no such prop or the body cannot be read.
struct Resource {
    bool isCollection = false;
    std::optional<qint64> length;
    QByteArray href;  // as the answer gives it
};
KIV_APP_EXPORT std::optional<Resource> resource(const QByteArray &body);

// The first non-empty "quota-used-bytes" as a whole number; none when absent, not a number or
// the body cannot be read.
KIV_APP_EXPORT std::optional<WebDAVQuota> quota(const QByteArray &body);

namespace detail {
// Tests cut answers into small parts to read apart.
KIV_APP_EXPORT void setPartSizeForTest(qsizetype bytes);
}

}
