/*
 * Assembles WebDAV listing bodies from text and connects the shared WebDAVService to a fake
 * server. A test joins file and folder entries, wraps them once in the multistatus envelope and
 * returns that from the handler it passes in. Text is inserted as given, so an href must already
 * be escaped for XML.
 */
#pragma once
#include "support/await_task.h"
#include "support/fake_webdav_server.h"

#include <services/webdav_service.h>

#include <QByteArray>
#include <QString>

// Multistatus bodies and a connected drive on a FakeWebdavServer, for the drive client's tests.
namespace WebdavTestDrive {

inline QByteArray multistatus(const QByteArray &responses)
{
    return R"(<?xml version="1.0" encoding="utf-8"?><D:multistatus xmlns:D="DAV:">)" + responses + "</D:multistatus>";
}

inline QByteArray file(const QByteArray &href, const QByteArray &size = "3",
                       const QByteArray &date = "Sun, 06 Nov 1994 08:49:37 GMT")
{
    return "<D:response><D:href>" + href + "</D:href><D:propstat><D:prop><D:resourcetype/>"
           "<D:getcontentlength>" + size + "</D:getcontentlength><D:getlastmodified>" + date +
           "</D:getlastmodified></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>";
}

inline QByteArray folder(const QByteArray &href)
{
    // The collection element inside resourcetype marks a folder; a file's entry leaves
    // resourcetype empty.
    return "<D:response><D:href>" + href + "</D:href><D:propstat><D:prop><D:resourcetype><D:collection/>"
           "</D:resourcetype></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>";
}

// Connects WebDAVService to `server` at `basePath` (the probe answered 207), then hands the
// server to `handler`.
inline void connectTo(FakeWebdavServer &server, FakeWebdavServer::Handler handler,
                      const QString &basePath = QStringLiteral("/"))
{
    // An empty listing answers whatever is requested during connecting, so `handler` sees none of
    // it.
    server.setHandler([](const FakeWebdavServer::Request &) { return FakeWebdavServer::multistatus(multistatus("")); });
    // If this throws or times out, `handler` is never installed.
    awaitTask(WebDAVService::instance().connect(server.url(basePath), QStringLiteral("site.example"),
                                                QStringLiteral("tok-en"), QStringLiteral("Site"), QStringLiteral("42")));
    server.setHandler(std::move(handler));
}

}
