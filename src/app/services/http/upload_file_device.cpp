/*
 * Serves a local file as a read-only body. Opening fixes the size, and each read then uses pread
 * at the position QIODevice keeps, so m_file's own offset plays no part.
 */
#include "services/http/upload_file_device.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

UploadFileDevice::UploadFileDevice(const QString &path, QObject *parent)
    : QIODevice(parent), m_file(path)
{
}

UploadFileDevice::~UploadFileDevice() = default;

bool UploadFileDevice::open(OpenMode mode)
{
    if ((mode & ReadWrite) != ReadOnly) {
        setErrorString(QStringLiteral("Only reading is supported"));
        return false;
    }
    if (!m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        setErrorString(m_file.errorString());
        return false;
    }
    m_size = m_file.size();
    // The base class opens last, so a file that fails to open leaves this device closed.
    return QIODevice::open(ReadOnly | Unbuffered);
}

void UploadFileDevice::close()
{
    QIODevice::close();
    m_file.close();
    m_size = 0;
}

qint64 UploadFileDevice::readData(char *data, qint64 maxSize)
{
    const qint64 at = pos();
    // Bytes appended after opening are left out: with m_size 100 and position 90, a request for 16
    // reads 10.
    const qint64 wanted = qMin(maxSize, m_size - at);
    if (wanted <= 0)
        return m_size - at < 0 ? -1 : 0;
    ssize_t got = 0;
    do {
        // A signal can interrupt the call before any byte is read; that is retried, not reported.
        got = ::pread(m_file.handle(), data, size_t(wanted), off_t(at));
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        setErrorString(QString::fromLocal8Bit(strerror(errno)));
        return -1;
    }
    // A file cut short while it is sent: its announced length can no longer be met.
    if (got == 0) {
        setErrorString(QStringLiteral("The file became shorter while it was uploaded"));
        return -1;
    }
    return got;
}
