#pragma once
#include <QTcpServer>

// A loopback port free at the time of asking, for a server started as another program.
inline quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}
