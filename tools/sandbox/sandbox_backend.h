#pragma once
#include "fake_peers/fake_http_server.h"
#include "sandbox/sandbox_drive.h"

#include <QCborMap>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

// The sandbox's backend: every endpoint the app calls, on one loopback server that stands for
// both API hosts, with a demo account that owns three sites (two with a domain and a drive,
// one without a domain). State lives in memory for one run.
class SandboxBackend {
public:
    struct Account {
        int uid = 0;
        QString username;
        QString email;
        QString password;
        QString name;
    };

    // Drives and their credentials are kept under `dataDir`.
    explicit SandboxBackend(QString dataDir);
    ~SandboxBackend();

    // Starts the two drives; false, with `error`, when one does not come up.
    bool start(QString *error);

    QString apiHost() const { return m_http.baseUrl(); }
    QStringList driveUrls() const;
    const Account &demoAccount() const { return m_accounts.first(); }
    static QStringList freeDomainSuffixes();

private:
    struct Site {
        QString id;
        QString title;
        QString domain; // empty: no domain yet, so no drive
        QString city;
        int ownerUid = 0;
        std::unique_ptr<SandboxDrive> drive;
        QString token;
        bool tokenShown = false; // afterwards the backend "keeps only the hash"
        int chatsToday = 0;
    };
    using Request = FakeHttpServer::Request;
    using Reply = FakeHttpServer::Reply;

    void addRoutes();
    // The signed-in account of a request (its "UID" and "LKEY" headers), or none.
    std::optional<int> callerOf(const Request &request) const;
    std::optional<int> callerOf(const QString &uidText, const QString &loginKey) const;
    Site *ownedSite(std::optional<int> uid, const QString &pageId);
    // The caller's own site named by the form field `field`; none, with the refusal to send, otherwise.
    Site *callersSite(const Request &request, const QString &field, Reply &refusal);
    Account *accountByName(const QString &nameOrEmail);
    Reply signedIn(const Account &account);
    void issueToken(Site &site);

    Reply login(const Request &request);
    Reply registerOrSocial(const Request &request);
    Reply recoverPassword(const Request &request);
    Reply profileInfo(const Request &request);
    Reply pageDetail(const Request &request);
    Reply myPages(const Request &request);
    Reply webdavAccess(const Request &request);
    Reply updateDomain(const Request &request);
    Reply planStatus(const Request &request);
    Reply chat(const Request &request);
    Reply bridgePage(const Request &request);

    static QCborMap pageJson(const Site &site);

    QString m_dataDir;
    FakeHttpServer m_http;
    QList<Account> m_accounts;
    std::vector<Site> m_sites;
    QHash<QString, int> m_loginKeys;      // login key -> uid
    QHash<QString, QString> m_socialTokens; // one-time provider token -> e-mail
};
