#pragma once
#include "fake_peers/fake_http_server.h"

#include <QString>
#include <optional>
#include <utility>

// A stand-in for the Lumeno backend: an HTTP/1.1 server on 127.0.0.1 with a port the system
// chooses. It records every request and answers with what the test programmed per route.
//
//   FakeBackend backend;
//   backend.useAsApiHosts();   // BuildSettings' apiHost and legacyApiHost point here until
//                              // the backend is destroyed
//   backend.on("POST", "/api.php?_plugin=website&_method=mypages",
//              FakeBackend::Reply::json(R"({"result":"ok","pages":[{"id":7,"title":"Shop"}]})"));
//   backend.on("POST", "/api/login/auth/json", FakeBackend::Reply::ko("Wrong password"));
//   backend.on("GET", "/api/profile/info/json/", [](const FakeBackend::Request &r) {
//       return FakeBackend::Reply::json(r.queryItem("_uid") == "42" ? okBody : koBody);
//   });
//   ... run the code under test (awaitTask(...)) ...
//   const FakeBackend::Request request = backend.lastRequest();
//   QCOMPARE(request.field("per_page"), "50");
//   QCOMPARE(request.header("LKEY"), "key-1");
//
// Routing, the reply forms and the 404 of an unknown route: see FakeHttpServer.
class FakeBackend : public FakeHttpServer {
    Q_OBJECT
public:
    using FakeHttpServer::FakeHttpServer;
    ~FakeBackend() override;

    // Points BuildSettings' apiHost and legacyApiHost here; the destructor puts them back.
    void useAsApiHosts();

    // Runs the event loop until `count` requests in all were recorded; false after `timeoutMs`.
    bool waitForRequests(int count, int timeoutMs = 5000);

private:
    std::optional<std::pair<QString, QString>> m_savedHosts;
};
