#pragma once
#include <QByteArray>

// Shapes of XML that cost a reader more than their size suggests, for the reader's tests and
// the listing bench.
namespace HostileXml {

// `depth` elements in one another below a root that declares "b"; each declares "a" again and
// their names alternate between the two prefixes, so the root's declaration lies ever deeper
// below the ones made since. `innermost` stands in the deepest one.
inline QByteArray alternatingPrefixes(int depth, const QByteArray &innermost = "x")
{
    QByteArray document = "<b:r xmlns:b=\"urn:b\">";
    for (int level = 0; level < depth; ++level)
        document += level % 2 ? "<b:e xmlns:a=\"urn:a\">" : "<a:e xmlns:a=\"urn:a\">";
    document += innermost;
    for (int level = depth - 1; level >= 0; --level)
        document += level % 2 ? "</b:e>" : "</a:e>";
    return document + "</b:r>";
}

// `count` start tags of about `size` bytes each (sixteen attributes), each with a line of text.
inline QByteArray longStartTags(int count, qsizetype size)
{
    QByteArray tag = "<e";
    for (int i = 0; i < 16; ++i)
        tag += " v" + QByteArray::number(i) + "=\"" + QByteArray(size / 16, char('a' + i)) + "\"";
    tag += ">";
    QByteArray document = "<r>";
    for (int i = 0; i < count; ++i)
        document += tag + "t" + QByteArray::number(i) + "</e>\n";
    return document + "</r>";
}

}
