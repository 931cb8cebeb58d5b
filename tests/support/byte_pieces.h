#pragma once
// Bodies for tests, and the pieces they are fed in.
#include <QByteArray>
#include <QList>
#include <QRandomGenerator>

namespace BytePieces {

// `size` bytes that do not repeat within a short run, so a piece lost, doubled or moved shows.
inline QByteArray pattern(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 251) & 0xff);
    return bytes;
}

// One piece for each byte.
inline QList<QByteArray> oneByOne(const QByteArray &bytes)
{
    QList<QByteArray> pieces;
    for (const char byte : bytes)
        pieces.append(QByteArray(1, byte));
    return pieces;
}

// Pieces of 1 to `below` - 1 bytes, their lengths drawn from `seed`.
inline QList<QByteArray> randomPieces(const QByteArray &bytes, quint32 seed, int below)
{
    QRandomGenerator random(seed);
    QList<QByteArray> pieces;
    for (qsizetype at = 0; at < bytes.size();) {
        const qsizetype length = random.bounded(1, below);
        pieces.append(bytes.mid(at, length));
        at += length;
    }
    return pieces;
}

}
