// The device an upload's body is read through: the same bytes as the file however it is read,
// the size taken once, and failures told.
#include "support/byte_pieces.h"

#include <services/http/upload_file_device.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestUploadFileDevice : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readsTheFile_data();
    void readsTheFile();
    void missingFile();
    void fileCutShortWhileSent();

private:
    QTemporaryDir m_dir;
};

namespace {

using BytePieces::pattern;

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

void TestUploadFileDevice::readsTheFile_data()
{
    QTest::addColumn<qsizetype>("size");
    QTest::addColumn<qint64>("piece");
    QTest::newRow("empty") << qsizetype(0) << qint64(16384);
    QTest::newRow("one byte pieces") << qsizetype(1000) << qint64(1);
    QTest::newRow("network-sized pieces, uneven end") << qsizetype(3 * 16384 + 17) << qint64(16384);
    QTest::newRow("one piece larger than the file") << qsizetype(100000) << qint64(1 << 20);
}

// Read to the end, then again after a reset (a request sent again starts over) and from the middle.
void TestUploadFileDevice::readsTheFile()
{
    QFETCH(qsizetype, size);
    QFETCH(qint64, piece);
    const QByteArray bytes = pattern(size);
    const QString path = m_dir.filePath(QStringLiteral("up.bin"));
    QVERIFY(writeFile(path, bytes));

    UploadFileDevice device(path);
    QVERIFY(device.open(QIODevice::ReadOnly));
    QVERIFY(!device.isSequential());
    QCOMPARE(device.size(), qint64(size));
    const auto readAll = [&] {
        QByteArray out;
        while (!device.atEnd()) {
            const QByteArray got = device.read(piece);
            if (got.isEmpty())
                break;
            out += got;
        }
        return out;
    };
    QCOMPARE(readAll(), bytes);
    QVERIFY(device.atEnd());
    QVERIFY(device.reset());
    QCOMPARE(readAll(), bytes);
    QVERIFY(device.seek(size / 2));
    QCOMPARE(readAll(), bytes.mid(size / 2));
    QCOMPARE(device.size(), qint64(size));
}

void TestUploadFileDevice::missingFile()
{
    const QString path = m_dir.filePath(QStringLiteral("missing.bin"));
    QFile file(path);
    QVERIFY(!file.open(QIODevice::ReadOnly));
    UploadFileDevice device(path);
    QVERIFY(!device.open(QIODevice::ReadOnly));
    QCOMPARE(device.errorString(), file.errorString());
}

// A file cut short while it is sent can no longer give its announced length: the read fails.
void TestUploadFileDevice::fileCutShortWhileSent()
{
    const QString path = m_dir.filePath(QStringLiteral("shrinks.bin"));
    QVERIFY(writeFile(path, pattern(50000)));
    UploadFileDevice device(path);
    QVERIFY(device.open(QIODevice::ReadOnly));
    QCOMPARE(device.read(10000).size(), 10000);
    QVERIFY(QFile::resize(path, 20000));
    QCOMPARE(device.read(10000).size(), 10000);
    char buffer[16];
    QCOMPARE(device.read(buffer, sizeof buffer), qint64(-1));
    QVERIFY(!device.errorString().isEmpty());
}

QTEST_GUILESS_MAIN(TestUploadFileDevice)
#include "test_upload_file_device.moc"
