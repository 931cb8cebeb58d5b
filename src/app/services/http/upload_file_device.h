#pragma once
#include "app_export.h"

#include <QFile>
#include <QIODevice>

// A local file read for an upload's body. The network layer asks for small pieces many times
// and for the size and the end after each; here the size is taken once at open (the upload
// announces it as its length anyway) and each piece is one positioned read, with no buffer of
// the device's own and no look at the file's metadata.
class KIV_APP_EXPORT UploadFileDevice : public QIODevice {
    Q_OBJECT
public:
    explicit UploadFileDevice(const QString &path, QObject *parent = nullptr);
    ~UploadFileDevice() override;

    // Only for reading; the device is always unbuffered.
    bool open(OpenMode mode) override;
    void close() override;
    bool isSequential() const override { return false; }
    qint64 size() const override { return m_size; }
    // The open file's descriptor, for positioned reads that leave the device as it is; -1 when closed.
    int handle() const { return m_file.handle(); }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QFile m_file;
    qint64 m_size = 0;
};
