/*
 * Carries out a provider sign-in in the browser and brings its result back through a loopback HTTP
 * server. The server listens first, then the bridge page is opened with the server's port and a
 * random state value, and the coroutine waits on one completer. That completer is settled by a
 * genuine call-back, by the time-out or by the user leaving through SocialLoginExit, whichever
 * comes first. SocialLoginExit links the two sides through a shared state: the user's side asks to
 * leave, the sign-in's side registers how to stop and reports the end.
 */
#include "services/social_login_desktop.h"

#include "build_settings_values.h"
#include "common/cancellable_timer.h"
#include "common/completer.h"
#include "platform/url_opener.h"
#include "services/locale_store.h"
#include "services/loopback_callback_server.h"
#include "utils/diagnostics.h"
#include "utils/json_text.h"

#include <QDebug>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <memory>

namespace {

using Result = std::optional<QVariantMap>;

// The code goes both to the bridge page and to the closing page; English stands in when no locale
// has been chosen.
QString chosenLanguageCode()
{
    const auto &locale = LocaleStore::instance().locale();
    return locale ? locale->languageCode : QStringLiteral("en");
}

// Compares without an early exit, so the time taken tells nothing about the state value.
bool sameState(const QString &received, const QString &expected)
{
    const QByteArray a = received.toUtf8();
    const QByteArray b = expected.toUtf8();
    // The early return reveals only the length, which is always 32 for a state made by
    // _randomState.
    if (a.size() != b.size())
        return false;
    // Gathers the differing bits of every pair of bytes. Equal bytes add 0, while "a" against "b"
    // adds 3, and no later byte can clear a bit once set.
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a.at(i) ^ b.at(i));
    return difference == 0;
}

// Asked before the state is checked, so that harmless side requests (204) are told apart from
// call-backs with a wrong state (400).
bool isCallBack(const LoopbackCallbackServer::Query &query)
{
    return query.contains(QStringLiteral("data")) || query.contains(QStringLiteral("error"));
}

// A call-back of this sign-in: the right state and "data" or "error". Anything else may come
// from a local process or a web page that guessed the port.
bool isOwnCallBack(const LoopbackCallbackServer::Query &query, const QString &state)
{
    return isCallBack(query) && sameState(query.value(QStringLiteral("state")), state);
}

Result resultOfCallBack(const LoopbackCallbackServer::Query &query)
{
    // An error wins even if data came with it. Text that is not JSON, or JSON that is not an
    // object, also ends as no result, so the caller cannot tell these cases from a time-out.
    if (query.contains(QStringLiteral("error")))
        return std::nullopt;
    const std::optional<QCborValue> data = JsonText::tryParse(query.value(QStringLiteral("data")).toUtf8());
    if (!data || !data->isMap())
        return std::nullopt;
    return JsonText::toVariantMap(data->toMap());
}

// Closing takes effect at once, while the deletion waits for the event loop, so the server is not
// destroyed beneath one of its own handlers.
struct ServerCloser {
    void operator()(LoopbackCallbackServer *server) const
    {
        server->close();
        server->deleteLater();
    }
};

} // namespace

// Shared by all copies of one exit. "left" records the user's wish and "ended" the end of the
// wait; "end" is set by the sign-in and "onEnded" by whoever wants to be told.
struct SocialLoginExit::State {
    bool left = false;
    bool ended = false;
    std::function<void()> end;
    std::function<void()> onEnded;
};

SocialLoginExit::SocialLoginExit() : m_state(std::make_shared<State>()) {}

void SocialLoginExit::leave() const
{
    if (m_state->ended || m_state->left)
        return;
    // Recorded before the call, because the user may leave before the sign-in has registered its
    // end function; whenLeft then finds the flag and ends the wait itself.
    m_state->left = true;
    if (m_state->end)
        m_state->end();
}

bool SocialLoginExit::isWaiting() const
{
    return !m_state->ended;
}

void SocialLoginExit::setOnEnded(std::function<void()> onEnded) const
{
    // Must be set before the wait ends: ended() acts only once, so a function set later is not
    // called. A second one replaces the first.
    m_state->onEnded = std::move(onEnded);
}

void SocialLoginExit::whenLeft(std::function<void()> end) const
{
    m_state->end = std::move(end);
    if (m_state->left && m_state->end)
        m_state->end();
}

void SocialLoginExit::ended() const
{
    if (std::exchange(m_state->ended, true))
        return;
    // Drops the function together with the completer it captured.
    m_state->end = nullptr;
    // Taken out of the state before it runs, so it runs at most once and may itself use this exit.
    if (const std::function<void()> told = std::exchange(m_state->onEnded, nullptr))
        told();
}

// The arguments are taken by value because the coroutine outlives the call expression, and
// references could dangle while it is suspended.
QCoro::Task<std::optional<QVariantMap>> openSocialLoginDesktop(QString provider, SocialLoginExit exit)
{
    // Whatever ends this call, the wait is over for the one who may leave it.
    const auto waitOver = qScopeGuard([exit] { exit.ended(); });
    const QString languageCode = chosenLanguageCode();
    const QString state = social_login_detail::_randomState();
    // Settled once, by the first call-back or the time-out; the waiting call resumes from the
    // event loop, never inside the server's or the timer's handlers.
    const Completer<Result> pending;

    // The first function picks the HTTP answer and the second settles the wait. Both check the
    // state, so a refused call-back cannot complete the sign-in.
    std::unique_ptr<LoopbackCallbackServer, ServerCloser> server(new LoopbackCallbackServer(
        [languageCode, state](const LoopbackCallbackServer::Query &query) -> LoopbackCallbackServer::Answer {
            // The browser's own side requests (the page icon and the like) leave the sign-in waiting.
            if (!isCallBack(query))
                return {204, {}, {}};
            // A forged call-back is refused and the sign-in goes on waiting for the real one.
            if (!isOwnCallBack(query, state))
                return {400, {}, {}};
            return {200, QByteArrayLiteral("text/html; charset=utf-8"), social_login_detail::_donePage(languageCode).toUtf8()};
        },
        [pending, state](const LoopbackCallbackServer::Query &query) {
            if (isOwnCallBack(query, state))
                pending.completeLater(resultOfCallBack(query));
        }));
    // Must come before the address is built, which carries the port. If it throws, the guard above
    // still reports the end of the wait.
    server->listen();
    exit.whenLeft([pending] { pending.completeLater(std::nullopt); });

    const QString bridgeUrl = BuildSettings::current().apiHost + QStringLiteral("/admin/social-login-bridge.html")
                              + QStringLiteral("?provider=") + provider + QStringLiteral("&port=")
                              + QString::number(server->port()) + QStringLiteral("&state=") + state
                              + QStringLiteral("&lang=") + languageCode;
    if (!co_await social_login_detail::_openBrowser(bridgeUrl))
        co_return std::nullopt;

    // Started after the browser was opened, so the time spent opening it does not count against
    // the 300 seconds.
    const std::unique_ptr<CancellableTimer> timeout =
        CancellableTimer::start(socialLoginTimeout, [pending] { pending.completeLater(std::nullopt); });
    Result result = co_await pending;
    timeout->cancel();
    // Locals are destroyed in reverse order: the timer, then the server, and the guard last. The
    // loopback server is therefore already closed when onEnded is told.
    co_return result;
}

namespace social_login_detail {

QString _randomState()
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex());
}

QCoro::Task<bool> _openBrowser(QString url)
{
    // An exception counts the same as a plain false, so the caller has one failure case and ends
    // with no result.
    try {
        co_return co_await UrlOpener::openUrl(url);
    } catch (...) {
        qWarning().noquote() << QStringLiteral("Could not open the browser: ")
                                    + Diagnostics::errorText(std::current_exception());
        co_return false;
    }
}

QString _donePage(QString languageCode)
{
    const QString sentence = languageCode == QLatin1String("it")
                                 ? QStringLiteral("Accesso completato. Puoi chiudere questa scheda e tornare a Lumeno Kiv.")
                                 : QStringLiteral("Sign-in complete. You can close this tab and return to Lumeno Kiv.");
    // Both texts are filled in by a single arg call, so a "%2" inside the language code would not
    // be replaced in turn. The code is escaped because it lands in an attribute. The page tries to
    // close itself 1.5 seconds after loading; browsers may refuse, hence the sentence about
    // closing the tab.
    return QStringLiteral("<!DOCTYPE html>\n"
                          "<html lang=\"%1\">\n"
                          "<head>\n"
                          "<meta charset=\"utf-8\">\n"
                          "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                          "<title>Lumeno Kiv</title>\n"
                          "</head>\n"
                          "<body style=\"margin:0;height:100vh;display:flex;align-items:center;justify-content:center;"
                          "font:16px/1.5 system-ui,-apple-system,Segoe UI,Roboto,sans-serif;color:#1c1c22;"
                          "background:#f8f9fa\">\n"
                          "<div style=\"text-align:center;padding:24px\">%2</div>\n"
                          "<script>window.addEventListener('load',function(){setTimeout(function(){window.close();},1500);});</script>\n"
                          "</body>\n"
                          "</html>\n")
        .arg(languageCode.toHtmlEscaped(), sentence);
}

} // namespace social_login_detail
