#pragma once
#include <QObject>
#include <QString>

class QSocketNotifier;
struct sockaddr_un;

// One running copy of the program per user. The first start holds a lock on a file in the
// user's runtime folder for its whole run (the file holds its process id) and listens on a
// local socket beside it; a later start connects there, which only ever means "show your
// window", and leaves before App loads.
// On macOS the system keeps one copy itself, so every start is the first.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Start {
        first,      // this copy runs: it holds the lock and hears later starts
        forwarded,  // another copy runs and was asked to show its window
        unanswered, // another copy holds the lock but cannot be reached
    };

    // `folder` empty: the user's runtime folder.
    explicit SingleInstance(QString folder = QString(), QObject *parent = nullptr);
    ~SingleInstance() override;

    Start claim();

    QString lockPath() const;
    QString serverPath() const;

Q_SIGNALS:
    // A later start asked for the window.
    void showRequested();

private:
    void listen(const sockaddr_un &address);

    QString m_folder;
    int m_lockFd = -1;
    int m_serverFd = -1;
    QSocketNotifier *m_requests = nullptr;
};
