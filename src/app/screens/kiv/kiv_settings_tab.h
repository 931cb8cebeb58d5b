#pragma once
#include "app_export.h"

#include <QScrollArea>

class QLabel;
class QPushButton;

// Tab 2 of the file dashboard: the drive's status, the storage plan and Disconnect.
class KIV_APP_EXPORT KivSettingsTab : public QScrollArea {
    Q_OBJECT
public:
    explicit KivSettingsTab(QWidget *parent = nullptr);

    void showStatus(const QString &server, const QString &username, const QString &planName, qint64 limitBytes);

    QLabel *planLine() const { return m_planLine; }
    QPushButton *disconnectButton() const { return m_disconnect; }

Q_SIGNALS:
    void disconnectRequested();

private:
    QLabel *m_server;
    QLabel *m_username;
    QLabel *m_planLine;
    QPushButton *m_disconnect;
};
