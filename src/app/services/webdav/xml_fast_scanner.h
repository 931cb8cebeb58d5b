#pragma once
#include "services/webdav/xml_event_stream.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <string>
#include <utility>
#include <vector>

// Reads the shape that WebDAV servers answer with, in valid UTF-8, several times faster than
// expat: an optional byte-order mark and XML declaration, then one root element of ASCII-named
// tags, namespace declarations, plain attributes, text with the predefined entities and
// character references, comments and CDATA sections. It never reports an error: at the first
// thing it does not read itself (a DOCTYPE, a processing instruction, a carriage return, any
// fault) it stops and hands over where it stands, and expat reads the rest. Expat is put in the
// same place by an opening made of the open elements' tags, so it reads the rest exactly as it
// would have read it in the whole document, and its error positions are moved back by the
// handover's place.
class XmlFastScanner {
public:
    explicit XmlFastScanner(XmlEvents &events) : m_events(events) {}

    // Reads `bytes` after whatever the last calls left unread (a token cut by the piece's end);
    // a cut token may wait for more bytes before it is read again, so its events may come in a
    // later call. False when the rest goes to expat: see handover(). `final` and `flush` read
    // everything carried; `flush`: no byte follows for now (the next one is not UTF-8), so a
    // cut token goes to expat too.
    bool scan(QByteArrayView bytes, bool final, bool flush = false);

    struct Handover {
        QByteArray opening;       // puts expat where this reader stopped; empty at the start
        int openingStarts = 0;    // start events of the opening itself, not to be passed on
        int openingEnds = 0;      // and its end events
        qint64 openingColumns = 0;  // characters of the opening, all on line 1
        qint64 line = 1;          // the place in the document where `rest` begins
        qint64 column = 0;        // counted in characters from 0, as expat does
        QByteArray rest;          // the bytes from that place on, so far
        // A tag or comment longer than XmlEventStream::kLongestToken, clean as far as that,
        // starts at `line` and `column`: the document is refused there, as expat refuses it
        // (`opening` and `rest` are left empty).
        bool tooLong = false;
    };
    // Where the document goes on, once scan() returned false.
    Handover handover() const { return m_handover; }

    // Whether only the root element is open and every byte so far is read (nothing carried): a
    // place where a run of the root's children read apart may be passed over.
    bool atTopLevel() const { return m_phase == Phase::Content && m_open.size() == 1 && m_carry.isEmpty(); }
    // The root's start tag with its namespace declarations, once it is read.
    QByteArray rootOpening() const;
    // Line feeds in a run of bytes, and the characters after the last one (all of them when
    // there is none).
    struct Lines {
        qint64 feeds = 0;
        qint64 column = 0;
    };
    Lines linesSoFar() const { return {m_line - 1, m_column}; }
    // Goes on after a run of bytes read apart.
    void passOver(Lines lines);
    XmlEventStream::Work work() const { return m_work; }

private:
    enum class Phase { Prolog, Content, Epilog };
    enum class Outcome { Read, More, Stop, TooLong };

    struct OpenElement {
        qsizetype nameAt;      // in m_names
        qsizetype nameSize;
        qsizetype localAt;     // offset of the local part within the name
        qsizetype prefixesBefore;
        qsizetype declarationsBefore;
    };

    Outcome readProlog(const char *&p, const char *end);
    Outcome readContent(const char *&p, const char *end);
    Outcome readEpilog(const char *&p, const char *end);
    Outcome readStartTag(const char *&p, const char *end);
    Outcome readEndTag(const char *&p, const char *end);
    Outcome readBang(const char *&p, const char *end);
    Outcome readReference(const char *&p, const char *end);
    Outcome readBrackets(const char *&p, const char *end);
    bool isTooLongToRead(const char *p);
    bool isDeclared(QByteArrayView prefix) const;
    void countPrefixes();
    void dropDeclarations(qsizetype prefixesBefore, qsizetype declarationsBefore);
    QByteArray startTagOf(size_t index) const;
    void advance(const char *from, const char *to);
    void stop(const char *at, const char *begin, const char *end);

    XmlEvents &m_events;
    Phase m_phase = Phase::Prolog;
    bool m_judgingCut = false;  // a cut attribute value or comment is read as far as it goes
    QByteArray m_carry;        // the unread end of the last calls
    qsizetype m_carryRead = 0;  // its size when it was last read
    qint64 m_line = 1;         // the place of the carry's first byte
    qint64 m_column = 0;
    std::vector<OpenElement> m_open;
    std::string m_names;       // the open elements' qualified names, one after the other
    // The prefixes declared on the open elements: where each stands in m_declarations.
    std::vector<std::pair<qsizetype, qsizetype>> m_prefixes;
    QByteArray m_declarations;  // their namespace declarations as attributes, for the opening
    // The first m_prefixesCounted of m_prefixes are also counted here by prefix, so a lookup
    // looks at a few latest declarations one by one and takes the same steps at any depth.
    qsizetype m_prefixesCounted = 0;
    QHash<QByteArray, int> m_prefixCounts;
    // The declaration isDeclared() found last and its place in m_prefixes (counted from 1).
    mutable std::pair<qsizetype, qsizetype> m_lastFound{0, 0};
    mutable size_t m_lastFoundLevel = 0;
    Handover m_handover;
    mutable XmlEventStream::Work m_work;
};
