#pragma once
// The world of the sign-in screen suites: a temporary HOME, the fake backend, the root view
// showing the welcome screen, and a plain widget standing for the edition's home view.
#include "support/await_task.h"
#include "support/fake_backend.h"
#include "support/helper_checks.h"
#include "support/test_env.h"

#include <common/adaptive_alert_dialog.h>
#include <common/navigator.h>
#include <common/snack_bar.h>
#include <flavors.h>
#include <lumeno_app.h>
#include <services/session_manager.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QPushButton>
#include <QToolButton>
#include <QUrlQuery>
#include <QtTest>
#include <memory>

const QByteArray kSignedInReply = R"({"result":"ok","uid":42,"login_key":"lk-1","email":"ann@example.com"})";

struct AuthScreenFixture {
    std::unique_ptr<TestEnv> env;
    std::unique_ptr<FakeBackend> backend;
    QPointer<QWidget> home;
    std::unique_ptr<LumenoApp> app;
    QStringList openedUrls; // what the sign-in asked the browser to open

    // False when the root view did not show; the caller stops there (QVERIFY(start())).
    bool start()
    {
        openedUrls.clear();
        env = std::make_unique<TestEnv>();
        backend = std::make_unique<FakeBackend>();
        backend->useAsApiHosts();
        backend->on("GET", QStringLiteral("/api/profile/info/json/"),
                    FakeBackend::Reply::json(QByteArray(R"({"email":"ann@example.com","username":"ann"})")));
        home = new QLabel(QStringLiteral("home view"));
        home->setProperty("keepAlive", true);
        FlavorConfig::setForTest(AppFlavor::kiv, {QStringLiteral("Lumeno Kiv"), {}, home});
        env->fakeChannel(QStringLiteral("lumeno_kiv/url_opener"),
                         [this](const MethodCall &call, std::unique_ptr<MethodResult> result) {
                             openedUrls.append(call.arguments.toMap().value(QStringLiteral("url")).toString());
                             result->success(true);
                         });
        app = std::make_unique<LumenoApp>(false);
        app->resize(900, 780);
        app->show();
        KIV_CHECK(QTest::qWaitForWindowExposed(app.get()));
        return true;
    }

    void stop()
    {
        app.reset();
        // What awaited a route of the gone navigator resumes now, while its world still stands.
        QCoreApplication::sendPostedEvents();
        delete home;
        FlavorConfig::resetForTest();
        backend.reset();
        env.reset();
    }

    Navigator *navigator() const { return app->navigator(); }
    QWidget *top() const { return navigator()->top(); }

    template<typename T = QWidget>
    T *inTop(const QString &name) const
    {
        return top() ? top()->findChild<T *>(name) : nullptr;
    }

    // The text of the snack bar on the root view; empty when none shows.
    QString snack() const
    {
        SnackBar *bar = SnackBar::shownOn(app.get());
        return bar ? bar->message() : QString();
    }

    // Presses `submit` on the top screen and closes the screen while its sign-in runs: the screen
    // beneath stays as it is, with no snack, and the account service keeps the sign-in (uid 42).
    void submitThenCloseLeavesTheScreenBeneath(const QString &submit) const
    {
        QWidget *beneath = navigator()->routeAt(navigator()->depth() - 2);
        QTest::mouseClick(inTop<QPushButton>(submit), Qt::LeftButton);
        QTest::mouseClick(inTop<QToolButton>(QStringLiteral("closeButton")), Qt::LeftButton);
        QCOMPARE(top(), beneath);

        QTRY_COMPARE(backend->requestsTo("/api/profile/info/json/").size(), 1);
        QTest::qWait(100);
        QCOMPARE(top(), beneath);
        QCOMPARE(navigator()->depth(), 1);
        QVERIFY(snack().isEmpty());
        QCOMPARE(awaitTask(SessionManager::getSession()).userId, std::optional<qint64>(42));
    }

    // The names of the widgets that have the focus as Tab moves on from `start`, `steps` of them.
    static QStringList tabOrder(QWidget *start, int steps)
    {
        start->setFocus(Qt::TabFocusReason);
        QStringList names;
        QWidget *focused = start;
        for (int i = 0; i < steps && focused; ++i) {
            names << (focused->objectName().isEmpty() ? QString::fromLatin1(focused->metaObject()->className())
                                                      : focused->objectName());
            QTest::keyClick(focused, Qt::Key_Tab);
            focused = start->window()->focusWidget();
        }
        return names;
    }

    static AdaptiveAlertDialog *openDialog()
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *dialog = qobject_cast<AdaptiveAlertDialog *>(w); dialog && dialog->isVisible())
                return dialog;
        return nullptr;
    }

    static QPushButton *action(AdaptiveAlertDialog *dialog, const QString &label)
    {
        for (QPushButton *button : dialog->actions())
            if (button->text() == label)
                return button;
        return nullptr;
    }

    // The browser's answer to a desktop sign-in bridge (the one opened last, unless `index`
    // says): "data" (a JSON text) or "error", sent to the loopback server as the bridge page would.
    void browserAnswers(const QString &item, const QString &value, qsizetype index = -1) const
    {
        const QUrlQuery bridge(QUrl(openedUrls.at(index < 0 ? openedUrls.size() - 1 : index)));
        QUrlQuery callBack;
        callBack.addQueryItem(QStringLiteral("state"), bridge.queryItemValue(QStringLiteral("state")));
        callBack.addQueryItem(item, QString::fromLatin1(QUrl::toPercentEncoding(value)));
        QNetworkAccessManager manager;
        manager.setProxy(QNetworkProxy::NoProxy);
        QUrl url(QStringLiteral("http://127.0.0.1:%1/done").arg(bridge.queryItemValue(QStringLiteral("port"))));
        url.setQuery(callBack);
        std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(url)));
        QEventLoop loop;
        QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
    }
};
