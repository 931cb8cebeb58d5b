// The assistant chat pushed on a navigation stack, against the fake backend, with a site's drive
// connected through rclone.
#include "support/await_task.h"
#include "support/fake_backend.h"
#include "support/rclone_webdav_server.h"
#include "support/screen_window.h"
#include "support/screenshot.h"
#include "support/test_env.h"

#include <common/snack_bar.h>
#include <localization/app_locale.h>
#include <screens/kiv/kiv_chat_page.h>
#include <screens/kiv/kiv_chat_proposal_card.h>
#include <services/webdav_service.h>

#include <QCborArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>
#include <memory>

namespace {

const QString kChat = QStringLiteral("/api/kiv/chat/json");

// One message as the backend receives it in the history field. The defaulted equality lets
// QCOMPARE check whole lists of turns at once.
struct Turn {
    QString role;
    QString text;
    bool operator==(const Turn &) const = default;
};

// Reads back the history a request carried. The field holds a JSON array written as text, so it is
// parsed a second time here. A missing or malformed field gives an empty list, and an entry
// without a role or text gives an empty string, so neither stops the test at this point.
QList<Turn> historyOf(const FakeBackend::Request &request)
{
    QList<Turn> turns;
    for (const QJsonValue &entry : QJsonDocument::fromJson(request.field(QStringLiteral("history")).toUtf8()).array())
        turns.append({entry[QLatin1String("role")].toString(), entry[QLatin1String("text")].toString()});
    return turns;
}

// Wraps a chat answer in the success envelope. The argument is spliced in unquoted, so it must
// already be valid JSON: {"reply":"Sure."} becomes {"result":"ok","feedback":{"reply":"Sure."}}.
FakeBackend::Reply okReply(const QByteArray &feedback)
{
    return FakeBackend::Reply::json(R"({"result":"ok","feedback":)" + feedback + "}");
}

// Found by argument lookup, so a list comparison that fails names the turns.
char *toString(const Turn &turn)
{
    return QTest::toString(turn.role + QStringLiteral(": ") + turn.text);
}

} // namespace

// Drives the page as a user would, by typing, clicking and pressing Return, then checks both the
// widgets and the requests the fake backend recorded. The drive lives for the whole run, while
// backend and window are rebuilt around each test and each data row. Tests register their reply
// first, then call openChat, then send. Widgets are looked up by object name, so renaming one in
// the page breaks the lookups here.
class TestKivChatPage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void sendsTrimmedText();
    void blankInputDoesNothing();
    void inputGrowsToFourLines();
    void busyIgnoresSubmit();
    void historyKeepsNineRecentTurnsWithoutErrors();
    void emptyReplyWithTwoProposals();
    void unknownActionShowsItsKey();
    void longTextIsCut();
    void failedTurnsShowErrorBubbles_data();
    void failedTurnsShowErrorBubbles();
    void languageOfTheApp_data();
    void languageOfTheApp();
    void replyAfterScreenClosedIsDropped();
    void noDriveKeepsText();
    void screenshots();

private:
    void openChat();
    void send(const QString &text);
    QList<QFrame *> bubbles() const;
    QString bubbleText(QFrame *bubble) const;
    // Looked up afresh on each call, so it follows m_page when a test opens a second page. It
    // needs a live page: call openChat first.
    QPlainTextEdit *input() const { return m_page->findChild<QPlainTextEdit *>(QStringLiteral("input")); }
    QToolButton *sendButton() const { return m_page->findChild<QToolButton *>(QStringLiteral("send")); }

    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<RcloneWebdavServer> m_drive;
    std::unique_ptr<FakeBackend> m_backend;
    std::unique_ptr<ScreenWindow> m_window;
    // The page is handed to the navigator, so this is a guarded pointer, not an owner. It turns
    // null once the page is destroyed, which replyAfterScreenClosedIsDropped waits for.
    QPointer<KivChatPage> m_page;
};

void TestKivChatPage::initTestCase()
{
    m_env = std::make_unique<TestEnv>();
    // Started once and kept for all tests. The environment is created before it and released after
    // it in cleanupTestCase.
    m_drive = std::make_unique<RcloneWebdavServer>(RcloneWebdavServer::Options{
        QStringLiteral("shop.lumeno.app"), QStringLiteral("tok-1"), {}, {}, std::chrono::milliseconds(20000)});
    QVERIFY2(m_drive->start(), qPrintable(m_drive->errorText()));
}

void TestKivChatPage::init()
{
    // Connects only when no site is connected, so the connection is normally made once and reused.
    // After noDriveKeepsText has logged out, the next init connects again. The "7" given here is
    // the page_id that sendsTrimmedText expects in the request.
    if (!WebDAVService::instance().pageId())
        awaitTask(WebDAVService::instance().connect(m_drive->url(), m_drive->user(), m_drive->password(),
                                                    QStringLiteral("Shop"), QStringLiteral("7")));
    // A new backend for each test starts with no recorded requests and no replies, which is what
    // lets tests assert that requests() is empty or holds exactly one entry.
    m_backend = std::make_unique<FakeBackend>();
    m_backend->useAsApiHosts();
    ScreenWindow::applyTheme(false);
    m_window = std::make_unique<ScreenWindow>(new QWidget(), QSize(800, 900));
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestKivChatPage::cleanup()
{
    m_window.reset();
    m_backend.reset();
    // Runs after a failed test too, so a language set by a row of languageOfTheApp can't leak into
    // later tests, which compare English texts.
    AppLocale::instance().setCurrent({QStringLiteral("en"), QString()});
}

void TestKivChatPage::cleanupTestCase()
{
    m_drive.reset();
    m_env.reset();
}

void TestKivChatPage::openChat()
{
    m_page = new KivChatPage();
    m_window->navigator()->push(m_page);
    // Runs the event loop until the page shows, so the clicks and geometry checks that follow act
    // on a visible page.
    QTRY_VERIFY(m_page->isVisible());
}

// Replaces whatever the field holds and clicks the button. A disabled button ignores the click, so
// a test sending several messages must first wait for the previous turn to end. The click is
// handled before this returns; the network reply is not, hence the QTRY checks in the callers.
void TestKivChatPage::send(const QString &text)
{
    input()->setPlainText(text);
    QTest::mouseClick(sendButton(), Qt::LeftButton);
}

QList<QFrame *> TestKivChatPage::bubbles() const
{
    QList<QFrame *> found;
    // findChildren follows the object tree, which need not match what the user sees, so the result
    // is sorted below before tests index into it.
    for (QFrame *frame : m_page->findChildren<QFrame *>(QStringLiteral("bubble")))
        found.append(frame);
    // In the order of the conversation: the order of their rows in the list.
    const auto rowIndex = [](QFrame *bubble) {
        // Relies on the page's structure: a bubble's parent is its row, and the row sits in the
        // layout of the row's own parent. Another wrapper around the bubble would break this
        // lookup.
        QWidget *row = bubble->parentWidget();
        return row->parentWidget()->layout()->indexOf(row);
    };
    std::sort(found.begin(), found.end(), [&](QFrame *a, QFrame *b) { return rowIndex(a) < rowIndex(b); });
    return found;
}

QString TestKivChatPage::bubbleText(QFrame *bubble) const
{
    // Needs a label named "text" inside the bubble; the result is not checked for null.
    return bubble->findChild<QLabel *>(QStringLiteral("text"))->text();
}

void TestKivChatPage::sendsTrimmedText()
{
    m_backend->on("POST", kChat, okReply(R"({"reply":"Sure.","used_today":3,"daily_limit":20})"));
    openChat();
    QVERIFY(m_page->findChild<QWidget *>(QStringLiteral("emptyState"))->isVisible());

    send(QStringLiteral("  \n Add an About page \t\n"));
    // One turn adds two bubbles, the user's and the answer, so waiting for the second means the
    // reply has been shown.
    QTRY_COMPARE(bubbles().size(), 2);
    QCOMPARE(bubbleText(bubbles().at(0)), QStringLiteral("Add an About page"));
    QCOMPARE(bubbles().at(0)->property("bubble").toString(), QStringLiteral("user"));
    QCOMPARE(bubbleText(bubbles().at(1)), QStringLiteral("Sure."));
    QCOMPARE(input()->toPlainText(), QString());

    const FakeBackend::Request request = m_backend->lastRequest();
    // The history is an empty array for the first message: the message being sent travels in its
    // own field and is not repeated in the history.
    QCOMPARE(request.formFields, (TextPairs{{"page_id", "7"}, {"message", "Add an About page"}, {"history", "[]"}}));
    QCOMPARE(m_page->findChild<QLabel *>(QStringLiteral("usage"))->text(), QStringLiteral("Used today: 3 / 20"));
    QVERIFY(m_page->findChild<QLabel *>(QStringLiteral("usage"))->isVisible());

    // The user's bubble stands right, the reply left, neither wider than 82 % of the window.
    QFrame *user = bubbles().at(0);
    QFrame *reply = bubbles().at(1);
    // Mapped into page coordinates, because a bubble's own position is relative to its row. On a
    // page 800 wide the right edge must lie beyond 760, and the reply's left edge before 40.
    const int userRight = user->mapTo(m_page, QPoint(user->width(), 0)).x();
    QVERIFY2(userRight > m_page->width() - 40, qPrintable(QString::number(userRight)));
    QVERIFY(reply->mapTo(m_page, QPoint()).x() < 40);
    // The limit is rounded down to whole pixels: 656 on a page 800 wide.
    QVERIFY(user->maximumWidth() <= int(m_page->width() * 0.82));

    // Return in the field sends too.
    input()->setPlainText(QStringLiteral("And a contact page"));
    QTest::keyClick(input(), Qt::Key_Return);
    QTRY_COMPARE(bubbles().size(), 4);
    QCOMPARE(m_backend->lastRequest().field(QStringLiteral("message")), QStringLiteral("And a contact page"));
}

void TestKivChatPage::blankInputDoesNothing()
{
    openChat();
    send(QStringLiteral(" \n \t "));
    // Proving that nothing happens needs some time: a request sent by mistake gets 100 ms to reach
    // the backend before the checks.
    QTest::qWait(100);
    QVERIFY(bubbles().isEmpty());
    QVERIFY(m_backend->requests().isEmpty());
    QVERIFY(!SnackBar::shownOn(m_window.get()));
}

void TestKivChatPage::inputGrowsToFourLines()
{
    openChat();
    const int oneLine = input()->height();
    input()->setPlainText(QStringLiteral("a\nb"));
    // Heights are read straight after the text is set, without running the event loop, so the page
    // has to resize the field at once.
    const int twoLines = input()->height();
    input()->setPlainText(QStringLiteral("a\nb\nc\nd"));
    const int fourLines = input()->height();
    // Seven lines must give the same height as four: that is where growth stops. Clearing the
    // field must then shrink it back to one line.
    input()->setPlainText(QStringLiteral("a\nb\nc\nd\ne\nf\ng"));
    QVERIFY(oneLine < twoLines);
    QVERIFY(twoLines < fourLines);
    QCOMPARE(input()->height(), fourLines);
    input()->clear();
    QCOMPARE(input()->height(), oneLine);
}

void TestKivChatPage::busyIgnoresSubmit()
{
    // The delay of 800 ms holds the page in its busy state long enough for the checks and the
    // screenshot below.
    m_backend->on("POST", kChat, okReply(R"({"reply":"Done."})").delayedBy(800));
    openChat();
    send(QStringLiteral("First"));
    QTRY_VERIFY(m_page->findChild<QWidget *>(QStringLiteral("thinking"))->isVisible());
    QVERIFY(!sendButton()->isEnabled());
    QVERIFY(saveScreenshot(m_window.get(), QStringLiteral("chat_thinking_light")));

    // The field stays editable; submitting it does nothing until the reply is in.
    input()->setPlainText(QStringLiteral("Second"));
    QVERIFY(!input()->isReadOnly());
    QTest::keyClick(input(), Qt::Key_Return);
    // Still only the bubble of "First". The second text also stays in the field, so an ignored
    // submit loses nothing the user typed.
    QCOMPARE(bubbles().size(), 1);
    QCOMPARE(input()->toPlainText(), QStringLiteral("Second"));

    QTRY_COMPARE(bubbles().size(), 2);
    QVERIFY(!m_page->findChild<QWidget *>(QStringLiteral("thinking"))->isVisible());
    QVERIFY(sendButton()->isEnabled());
    // Counted after the reply has arrived, so this also shows that "Second" was not queued and
    // sent later.
    QCOMPARE(m_backend->requestsTo(kChat).size(), 1);
}

void TestKivChatPage::historyKeepsNineRecentTurnsWithoutErrors()
{
    // A message beginning with "fail" fails; every other one is answered.
    m_backend->on("POST", kChat, [](const FakeBackend::Request &request) {
        const QString message = request.field(QStringLiteral("message"));
        if (message.startsWith(QLatin1String("fail")))
            return FakeBackend::Reply::ko(QStringLiteral("Daily limit reached"));
        // Built through QJsonDocument rather than by joining strings, so the echoed message is
        // escaped properly.
        return okReply(QJsonDocument(QJsonObject{{QStringLiteral("reply"), QStringLiteral("re ") + message}}).toJson(QJsonDocument::Compact));
    });
    openChat();

    // Twelve kept messages (five answered turns, two failed ones) with two error bubbles between.
    const QStringList messages{QStringLiteral("m1"), QStringLiteral("m2"), QStringLiteral("fail1"), QStringLiteral("m3"),
                               QStringLiteral("m4"), QStringLiteral("fail2"), QStringLiteral("m5")};
    // The test's own record of what the page should remember. A failed turn leaves its user
    // message here but not its error text.
    QList<Turn> kept;
    for (const QString &message : messages) {
        send(message);
        // The button is disabled while a turn runs, so its return marks the end of the turn for
        // both answered and failed messages. Without this wait the next click would be ignored.
        QTRY_VERIFY(sendButton()->isEnabled());
        kept.append({QStringLiteral("user"), message});
        if (!message.startsWith(QLatin1String("fail")))
            kept.append({QStringLiteral("model"), QStringLiteral("re ") + message});
    }
    QCOMPARE(kept.size(), 12);
    // The 12 kept messages plus the 2 error bubbles. The first error is at index 5, after m1, its
    // reply, m2, its reply and fail1.
    QCOMPARE(bubbles().size(), 14);
    QCOMPARE(bubbleText(bubbles().at(5)), QStringLiteral("Daily limit reached"));
    QCOMPARE(bubbles().at(5)->property("error").toBool(), true);

    send(QStringLiteral("m6"));
    QTRY_VERIFY(sendButton()->isEnabled());
    // Of the 12 kept messages the last 9 are sent: mid(3) drops m1, its reply and m2, so the
    // history begins with the model's "re m2". The cut goes by message, not by question and answer
    // pair, and m6 itself is not part of it.
    QCOMPARE(historyOf(m_backend->lastRequest()), kept.mid(3));
}

void TestKivChatPage::emptyReplyWithTwoProposals()
{
    m_backend->on("POST", kChat, okReply(R"({"reply":"","proposals":[
        {"path":"about/index.html","action":"create","reason":"A new About page","after":"<h1>About</h1>"},
        {"path":"index.html","action":"modify","reason":"","before":"<h1>Old</h1>","after":"<h1>New</h1>"}],
        "warnings":["Images are not uploaded yet"]})"));
    openChat();
    send(QStringLiteral("Add an About page"));
    QTRY_COMPARE(bubbles().size(), 2);

    QFrame *reply = bubbles().at(1);
    // An empty reply is replaced by a fixed sentence, so the bubble above the cards is not blank.
    QCOMPARE(bubbleText(reply), QStringLiteral("Here are the proposed changes."));
    // A reply without usage numbers counts as 0 of 0.
    QCOMPARE(m_page->findChild<QLabel *>(QStringLiteral("usage"))->text(), QStringLiteral("Used today: 0 / 0"));
    const QList<KivChatProposalCard *> cards = reply->findChildren<KivChatProposalCard *>();
    QCOMPARE(cards.size(), 2);
    QCOMPARE(cards.at(0)->property("proposal").toString(), QStringLiteral("create"));
    QCOMPARE(cards.at(0)->findChild<QLabel *>(QStringLiteral("badge"))->text(), QStringLiteral("NEW"));
    QCOMPARE(cards.at(1)->findChild<QLabel *>(QStringLiteral("badge"))->text(), QStringLiteral("EDIT"));
    // The property has values of its own for create and delete; a modify reports "other", as does
    // the unknown action in unknownActionShowsItsKey.
    QCOMPARE(cards.at(1)->property("proposal").toString(), QStringLiteral("other"));
    QCOMPARE(cards.at(0)->findChild<QLabel *>(QStringLiteral("reason"))->text(), QStringLiteral("A new About page"));
    // An empty reason creates no label at all, rather than an empty one.
    QVERIFY(!cards.at(1)->findChild<QLabel *>(QStringLiteral("reason")));
    QCOMPARE(reply->findChild<QLabel *>(QStringLiteral("warningText"))->text(), QStringLiteral("Images are not uploaded yet"));

    // Collapsed at first; a click on the header opens the proposed text before the current one.
    QVERIFY(!cards.at(1)->isExpanded());
    // The button already exists while the card is collapsed and is merely hidden, so looking it up
    // here is valid.
    QVERIFY(!cards.at(1)->findChild<QPushButton *>(QStringLiteral("apply"))->isVisible());
    QTest::mouseClick(cards.at(1)->header(), Qt::LeftButton);
    QVERIFY(cards.at(1)->isExpanded());
    QList<QLabel *> codes = cards.at(1)->findChildren<QLabel *>(QStringLiteral("code"));
    QCOMPARE(codes.size(), 2);
    // Compares positions on the card, since the order from findChildren alone would not prove
    // which block is drawn first.
    QVERIFY(codes.at(0)->mapTo(cards.at(1), QPoint()).y() < codes.at(1)->mapTo(cards.at(1), QPoint()).y());
    QCOMPARE(codes.at(0)->text(), QStringLiteral("<h1>New</h1>"));
    QCOMPARE(codes.at(0)->textFormat(), Qt::PlainText);
    QCOMPARE(codes.at(1)->text(), QStringLiteral("<h1>Old</h1>"));
    QPushButton *apply = cards.at(1)->findChild<QPushButton *>(QStringLiteral("apply"));
    QTRY_VERIFY(apply->isVisible());
    // Shown but disabled, with the tooltip giving the reason.
    QVERIFY(!apply->isEnabled());
    QCOMPARE(apply->toolTip(), QStringLiteral("Applying changes is coming soon."));
    // Only a proposed text: one block.
    QTest::mouseClick(cards.at(0)->header(), Qt::LeftButton);
    QCOMPARE(cards.at(0)->findChildren<QLabel *>(QStringLiteral("code")).size(), 1);

    // The reply goes back in the next history with the text of its bubble.
    send(QStringLiteral("Thanks"));
    QTRY_COMPARE(bubbles().size(), 4);
    // "Thanks" is missing from its own history, and the model's turn carries the substitute
    // sentence although the backend sent an empty reply.
    QCOMPARE(historyOf(m_backend->requestsTo(kChat).last()),
             (QList<Turn>{{QStringLiteral("user"), QStringLiteral("Add an About page")},
                          {QStringLiteral("model"), QStringLiteral("Here are the proposed changes.")}}));
}

void TestKivChatPage::unknownActionShowsItsKey()
{
    m_backend->on("POST", kChat, okReply(R"({"reply":"<b>Moved</b>","proposals":[{"path":"a.html","action":"move"},
        {"path":"old.html","action":"delete"}]})"));
    openChat();
    send(QStringLiteral("Move it"));
    QTRY_COMPARE(bubbles().size(), 2);
    const QList<KivChatProposalCard *> cards = bubbles().at(1)->findChildren<KivChatProposalCard *>();
    // An action without a label of its own falls back to the key, "action_" plus the name the
    // backend sent, so the card still says something.
    QCOMPARE(cards.at(0)->findChild<QLabel *>(QStringLiteral("badge"))->text(), QStringLiteral("action_move"));
    QCOMPARE(cards.at(0)->property("proposal").toString(), QStringLiteral("other"));
    QCOMPARE(cards.at(1)->findChild<QLabel *>(QStringLiteral("badge"))->text(), QStringLiteral("DELETE"));
    QCOMPARE(cards.at(1)->property("proposal").toString(), QStringLiteral("delete"));
    // A reply is shown as it came, never read as markup.
    QLabel *text = bubbles().at(1)->findChild<QLabel *>(QStringLiteral("text"));
    QCOMPARE(text->text(), QStringLiteral("<b>Moved</b>"));
    QCOMPARE(text->textFormat(), Qt::PlainText);
}

void TestKivChatPage::longTextIsCut()
{
    QString current;
    // Numbered lines make each part of the text different, so a cut at the wrong place would show
    // in the comparison. The loop overshoots and truncate then brings the text to exactly 5000
    // characters.
    for (int i = 0; current.size() < 5000; ++i)
        current += QStringLiteral("line %1 of the page\n").arg(i);
    current.truncate(5000);
    // Only a path and a current text: no action, no proposed text, and no reply around it. The
    // card must cope with the gaps, and it has a single code block to find.
    QJsonObject proposal{{QStringLiteral("path"), QStringLiteral("big.html")}, {QStringLiteral("before"), current}};
    m_backend->on("POST", kChat, okReply(QJsonDocument(QJsonObject{{QStringLiteral("proposals"), QJsonArray{proposal}}})
                                             .toJson(QJsonDocument::Compact)));
    openChat();
    send(QStringLiteral("Shorten it"));
    QTRY_COMPARE(bubbles().size(), 2);
    KivChatProposalCard *card = bubbles().at(1)->findChild<KivChatProposalCard *>();
    // If the turn failed there is no card, and the bubble's text, printed here, tells why.
    QVERIFY2(card, qPrintable(bubbleText(bubbles().at(1))));
    QTest::mouseClick(card->header(), Qt::LeftButton);
    QLabel *code = card->findChild<QLabel *>(QStringLiteral("code"));
    // The first 4000 of the 5000 characters remain, followed by an ellipsis on a line of its own.
    QCOMPARE(code->text(), current.left(4000) + QStringLiteral("\n…"));
    QCOMPARE(code->wordWrap(), false);
}

// Three kinds of failure with three texts: a refusal shows the backend's own words, a success
// whose feedback is a string instead of an object gives "Request failed", and an object with a
// field of the wrong type gives the general message.
void TestKivChatPage::failedTurnsShowErrorBubbles_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("bubble");
    QTest::newRow("backend feedback") << QByteArray(R"({"result":"ko","feedback":"Daily limit reached"})")
                                      << "Daily limit reached";
    QTest::newRow("unexpected reply") << QByteArray(R"({"result":"ok","feedback":"x"})") << "Request failed";
    QTest::newRow("warnings not a list") << QByteArray(R"({"result":"ok","feedback":{"warnings":"x"}})")
                                         << "Something went wrong. Try again.";
}

void TestKivChatPage::failedTurnsShowErrorBubbles()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, bubble);
    m_backend->on("POST", kChat, FakeBackend::Reply::json(body));
    openChat();
    send(QStringLiteral("Hello"));
    QTRY_COMPARE(bubbles().size(), 2);
    QCOMPARE(bubbleText(bubbles().at(1)), bubble);
    // Error bubbles share the value "other" with nothing of the user's; what sets them apart is
    // the "error" property checked in historyKeepsNineRecentTurnsWithoutErrors.
    QCOMPARE(bubbles().at(1)->property("bubble").toString(), QStringLiteral("other"));
    // A failed first turn brings no usage numbers, so the counter stays hidden, unlike a success
    // without numbers, which reads 0 / 0.
    QVERIFY(!m_page->findChild<QLabel *>(QStringLiteral("usage"))->isVisible());
    QVERIFY(sendButton()->isEnabled());
}

// Italian and German have texts of their own; Japanese and Finnish stand for languages that fall
// back to English.
void TestKivChatPage::languageOfTheApp_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("hint");
    QTest::newRow("Italian") << "it" << "Chiedi una modifica…";
    QTest::newRow("German") << "de" << "Bitte um eine Änderung…";
    QTest::newRow("Japanese reads English") << "ja" << "Ask for a change…";
    QTest::newRow("Finnish reads English") << "fi" << "Ask for a change…";
}

void TestKivChatPage::languageOfTheApp()
{
    QFETCH(QString, language);
    QFETCH(QString, hint);
    // Set before the page is created, so its texts are read in this language from the start. The
    // cleanup step puts English back.
    AppLocale::instance().setCurrent({language, QString()});
    openChat();
    QCOMPARE(input()->placeholderText(), hint);
    // One fallback language is enough to check the longer texts as well, including the line breaks
    // and quotation marks in the examples.
    if (language == QLatin1String("ja")) {
        QCOMPARE(m_page->findChild<QLabel *>(QStringLiteral("phase1Note"))->text(),
                 QStringLiteral("Preview only: changes are proposed, nothing is saved yet."));
        QCOMPARE(m_page->findChild<QLabel *>(QStringLiteral("emptySub"))->text(),
                 QStringLiteral("Full sentences work best. Try:\n• \"Add an About page in Italian and English with our "
                                "story and address\"\n• \"Change the homepage title to Trattoria Al Porto and add a hero "
                                "image\""));
    }
}

void TestKivChatPage::replyAfterScreenClosedIsDropped()
{
    m_backend->on("POST", kChat, okReply(R"({"reply":"Late reply"})").delayedBy(500));
    openChat();
    send(QStringLiteral("Hello"));
    // Makes sure the request has reached the backend before the page is closed; otherwise the pop
    // might come first and no late reply would be tested.
    QVERIFY(m_backend->waitForRequests(1));
    m_window->navigator()->pop();
    // The guarded pointer becomes null only when the page is really destroyed, not just hidden.
    QTRY_VERIFY(!m_page);
    // Longer than the reply's delay of 500 ms, so the answer falls due while no page exists.
    // Handling it through the destroyed page would go wrong here.
    QTest::qWait(800);

    // A second page must start empty: neither the old conversation nor a busy state may carry
    // over.
    openChat();
    QVERIFY(bubbles().isEmpty());
    QVERIFY(m_page->findChild<QWidget *>(QStringLiteral("emptyState"))->isVisible());
    QVERIFY(sendButton()->isEnabled());
}

void TestKivChatPage::noDriveKeepsText()
{
    // Undoes the connection that init made or found. The next init sees no page id and connects
    // again, so the tests after this one still have a drive.
    awaitTask(WebDAVService::instance().logout());
    openChat();
    send(QStringLiteral("Add an About page"));
    // Checked without waiting: the page refuses during the click itself, before anything is sent.
    SnackBar *snack = SnackBar::shownOn(m_window.get());
    QVERIFY(snack);
    QCOMPARE(snack->message(), QStringLiteral("Connect a site first."));
    // The red of an error message. The optional wrapper matches the type background() is compared
    // with, so a snack bar without a colour would fail here.
    QCOMPARE(snack->background(), std::optional(QColor(0xFFDC2626)));
    QCOMPARE(input()->toPlainText(), QStringLiteral("Add an About page"));
    QVERIFY(bubbles().isEmpty());
    QVERIFY(m_backend->requests().isEmpty());
}

void TestKivChatPage::screenshots()
{
    // One handler serves the whole conversation: the message starting with "Translate" is refused
    // to get an error bubble, and others receive one proposal each of create, modify and delete.
    m_backend->on("POST", kChat, [](const FakeBackend::Request &request) {
        if (request.field(QStringLiteral("message")).startsWith(QLatin1String("Translate")))
            return FakeBackend::Reply::ko(QStringLiteral("Daily limit reached"));
        return okReply(R"({"reply":"I would add an About page and link it from the menu.","proposals":[
            {"path":"about/index.html","action":"create","reason":"A new About page in English","after":"<section class=\"about\">\n  <h1>%_ABOUT_TITLE%</h1>\n  <p>%_ABOUT_STORY%</p>\n</section>"},
            {"path":"langs/en_GB.lng","action":"modify","reason":"Texts of the new page","before":"DEFINE(\"_HOME\", \"Home\");","after":"DEFINE(\"_HOME\", \"Home\");\nDEFINE(\"_ABOUT_TITLE\", \"About us\");"},
            {"path":"old/about.php","action":"delete","reason":"Server-side files are blocked"}],
            "warnings":["Images are not uploaded yet: add them to assets/ yourself."],"used_today":4,"daily_limit":30})");
    });
    for (const bool dark : {false, true}) {
        const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
        // The window from init, or from the previous pass, is destroyed before the theme changes,
        // so the new window and page are built entirely under the new theme.
        m_window.reset();
        ScreenWindow::applyTheme(dark);
        m_window = std::make_unique<ScreenWindow>(new QWidget(), QSize(800, 1000));
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        openChat();
        QVERIFY(saveScreenshot(m_window.get(), QStringLiteral("chat_empty_") + theme));

        send(QStringLiteral("Add an About page in English with our story"));
        QTRY_COMPARE(bubbles().size(), 2);
        const QList<KivChatProposalCard *> cards = bubbles().at(1)->findChildren<KivChatProposalCard *>();
        // Opens the first two cards and leaves the delete card closed, so one picture shows both
        // states.
        QTest::mouseClick(cards.at(0)->header(), Qt::LeftButton);
        QTest::mouseClick(cards.at(1)->header(), Qt::LeftButton);
        // Gives the opened cards and the scrolling time to settle before the picture is taken.
        QTest::qWait(400);
        QVERIFY(saveScreenshot(m_window.get(), QStringLiteral("chat_proposals_") + theme));

        send(QStringLiteral("Translate it into Italian"));
        // Two bubbles from the first turn plus the new message and its error.
        QTRY_COMPARE(bubbles().size(), 4);
        QTest::qWait(400);
        QVERIFY(saveScreenshot(m_window.get(), QStringLiteral("chat_error_") + theme));
    }
}

QTEST_MAIN(TestKivChatPage)
#include "test_kiv_chat_page.moc"
