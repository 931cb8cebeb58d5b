#pragma once
#include "app_export.h"

#include <QByteArray>
#include <QByteArrayView>
#include <cstring>
#include <memory>
#include <optional>

// What a reader of an XML document is told: names without their prefix or namespace, text in
// UTF-8 (one run of text may come in several calls).
class KIV_APP_EXPORT XmlEvents {
public:
    virtual ~XmlEvents() = default;
    virtual void start(QByteArrayView localName) = 0;
    virtual void end(QByteArrayView localName) = 0;
    virtual void text(QByteArrayView utf8) = 0;

    // Cleared by a reader while it wants no text (outside the elements whose text it keeps):
    // runs of text may then be left out.
    bool wantsText = true;

protected:
    // Whether a local name is `literal`; compared inline, as it runs for every element.
    template<qsizetype N>
    static bool named(QByteArrayView name, const char (&literal)[N])
    {
        return name.size() == N - 1 && std::memcmp(name.data(), literal, N - 1) == 0;
    }
};

// Reads a document whose bytes arrive in pieces, giving the same events and the same error however
// the bytes are split. Names are matched by local name (namespaces are processed, an undeclared
// prefix is an error). An entity may only stand for plain text of at most 4096 bytes: one that
// refers to other entities (the "billion laughs") is refused at its declaration, and external
// entities are never loaded. Documents in UTF-8 (the default), UTF-16, ISO-8859-1 or US-ASCII are
// read with expat, any other declared encoding with Qt's reader. The common shape of a UTF-8
// document (no DOCTYPE, plain tags, the predefined entities) is read by a faster reader of our
// own, which hands the rest of the document to expat at the first thing it does not read itself.
class KIV_APP_EXPORT XmlEventStream {
public:
    // `fastPath` false reads with expat alone, for tests that compare the two.
    explicit XmlEventStream(XmlEvents &events, bool fastPath = true);
    ~XmlEventStream();
    XmlEventStream(const XmlEventStream &) = delete;
    XmlEventStream &operator=(const XmlEventStream &) = delete;

    // No answer a server gives comes near a tag, comment or declaration this long; reading one
    // would cost time out of all proportion, so it is refused, however its bytes are split.
    static constexpr qsizetype kLongestToken = 1024 * 1024;

    // Never raises; the first problem is kept.
    void feed(QByteArrayView chunk);
    // Reads the rest; raises WebDAVException when the document is not well-formed or not valid
    // in its encoding.
    void finish();

    // Parts of a large document may be read apart, on other threads: runs of the root's
    // children that start and end where only the root is open.
    struct Run {
        qint64 lineFeeds = 0;
        qint64 column = 0;  // characters after the last line feed, or in all when there is none
    };
    // Whether the fast path has read every byte so far and stands where only the root is open.
    bool atTopLevel() const;
    // The root's start tag with its namespace declarations, once the fast path has read it.
    QByteArray rootOpening() const;
    // Reads `bytes` as the fast path reads them after `rootOpening` (whose own start event comes
    // first); none unless they are a run of the root's whole children that the fast path reads
    // itself (no fault, no cut token, nothing left to expat, valid UTF-8).
    static std::optional<Run> readRun(XmlEvents &events, QByteArrayView rootOpening, QByteArrayView bytes);
    // Goes on after such a run, read apart from where atTopLevel() held.
    void passOver(const Run &run);

    // What the fast path has done so far, for tests that bound it by the document's size.
    struct Work {
        qint64 bytesRead = 0;          // a cut token read again counts again
        qint64 prefixLookupSteps = 0;  // declarations compared with a prefix, and table lookups
        bool handedOver = false;       // the rest went to expat
    };
    Work fastPathWork() const;
    // The bytes handed to expat so far; a token expat holds unfinished is read again from its
    // start with the next run, and counts again.
    qint64 expatBytesRead() const;
    // The same for Qt's reader (documents in other encodings), which goes over what it holds of
    // an unfinished token again with each piece.
    qint64 qtReaderBytesRead() const;

private:
    class Impl;
    std::unique_ptr<Impl> d;
};
