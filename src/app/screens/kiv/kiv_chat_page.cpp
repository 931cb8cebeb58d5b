/*
 * Builds the chat screen from plain widgets and runs its turns. A send from the button or the
 * Return key goes through _send(), which appends the user's bubble, marks the page busy, waits for
 * the backend and appends the reply or an error. _append() puts each message both on screen and in
 * _messages, from which the next history is built, so the two stay in step. _showBusy() copies
 * _busy and the usage counts into the widgets and has to run after they change.
 */
#include "screens/kiv/kiv_chat_page.h"

#include "common/app_scroll_behavior.h"
#include "common/plain_label.h"
#include "common/app_snack.h"
#include "common/navigator.h"
#include "common/progress_mark.h"
#include "common/tinted_icon.h"
#include "localization/localization.h"
#include "screens/kiv/kiv_chat_proposal_card.h"
#include "screens/kiv/kiv_chat_texts.h"
#include "services/kiv_service.h"
#include "services/webdav_service.h"
#include "theme/workspace_colors.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr double kBubbleWidthShare = 0.82;
// Counts the message being sent as well, so one fewer earlier turn goes with it.
constexpr int kHistoryWindow = 10;

} // namespace

// One bubble of the conversation: a user message, a reply with its response, or an error.
struct KivChatPage::Msg {
    bool isUser = false;
    QString text;
    // Empty for a user message. Empty with isUser false is what marks an error: _bubble() styles
    // it so and _send() leaves it out of the history.
    std::optional<KivChatResponse> response;
};

KivChatPage::KivChatPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("kivChatPage"));
    setProperty("screen", true);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(_appBar());

    QLabel *note = plainLabel(QStringLiteral("phase1Note"));
    note->setObjectName(QStringLiteral("phase1Note"));
    note->setText(_s(QStringLiteral("phase1Note")));
    layout->addWidget(note);

    // A conversation is short-lived and grows only by the user's own turns, and its bubbles hold
    // expandable cards, sideways-scrolling code and a button with a tooltip: light widgets per
    // message serve it better than a painting delegate.
    auto *list = new QWidget();
    list->setProperty("role", QStringLiteral("chatList"));
    m_list = new QVBoxLayout(list);
    m_list->setContentsMargins(16, 16, 16, 16);
    m_list->setSpacing(10);
    m_thinkingRow = _thinking();
    m_thinkingRow->hide();
    // The thinking row and the stretch stay the last two items of the list. _append() counts back
    // over them, so another item added after them would put new bubbles in the wrong place.
    m_list->addWidget(m_thinkingRow);
    m_list->addStretch(1);
    _scroll = new QScrollArea();
    _scroll->setObjectName(QStringLiteral("messages"));
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setWidget(list);
    AppScrollBehavior::apply(_scroll);

    auto *body = new QWidget();
    m_body = new QStackedLayout(body);
    m_emptyState = _empty();
    // A stacked layout makes the first widget added its current one, so the empty state shows
    // until _append() switches to the scroll area.
    m_body->addWidget(m_emptyState);
    m_body->addWidget(_scroll);
    layout->addWidget(body, 1);
    layout->addWidget(_inputBar());
    // Opening the screen puts the cursor in the field.
    setFocusProxy(_input);
}

// Defined here, where Msg is a complete type: the unique_ptrs in _messages can't delete a type
// that is only declared, as it is in the header.
KivChatPage::~KivChatPage() = default;

QString KivChatPage::_lang() const
{
    return S::of(this).languageCode();
}

QString KivChatPage::_s(const QString &key) const
{
    return KivChatTexts::text(_lang(), key);
}

QWidget *KivChatPage::_appBar()
{
    auto *bar = new QWidget();
    bar->setProperty("appBar", true);
    bar->setAttribute(Qt::WA_StyledBackground);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 8, 16, 8);
    row->setSpacing(8);
    auto *back = new QToolButton();
    back->setObjectName(QStringLiteral("back"));
    back->setAutoRaise(true);
    back->setIcon(TintedIcon::icon(QStringLiteral(":/icons/chevron_left.svg"), palette().color(QPalette::WindowText), 22));
    back->setIconSize(QSize(22, 22));
    back->setShortcut(QKeySequence::Back);
    // The navigator is looked up at the click, because the bar is built inside the page's
    // constructor. Without one the button does nothing.
    connect(back, &QToolButton::clicked, this, [this] {
        if (Navigator *navigator = Navigator::of(this))
            navigator->popRoute(this);
    });
    row->addWidget(back);
    auto *titles = new QVBoxLayout();
    titles->setSpacing(0);
    QLabel *title = plainLabel(QStringLiteral("chatTitle"), false);
    title->setText(_s(QStringLiteral("title")));
    m_usage = plainLabel(QStringLiteral("chatUsage"), false);
    m_usage->setObjectName(QStringLiteral("usage"));
    // Stays hidden until _showBusy() has both the count and the limit, which first arrive with a
    // successful reply.
    m_usage->hide();
    titles->addWidget(title);
    titles->addWidget(m_usage);
    row->addLayout(titles, 1);
    return bar;
}

QWidget *KivChatPage::_empty()
{
    auto *empty = new QWidget();
    empty->setObjectName(QStringLiteral("emptyState"));
    auto *layout = new QVBoxLayout(empty);
    layout->setContentsMargins(32, 24, 32, 24);
    layout->setSpacing(12);
    layout->addStretch(1);
    auto *sparkle = new QLabel();
    sparkle->setPixmap(TintedIcon::pixmap(QStringLiteral(":/icons/sparkle.svg"), palette().color(QPalette::Highlight), 48,
                                          devicePixelRatioF()));
    layout->addWidget(sparkle, 0, Qt::AlignHCenter);
    QLabel *title = plainLabel(QStringLiteral("emptyTitle"));
    title->setAlignment(Qt::AlignHCenter);
    title->setText(_s(QStringLiteral("emptyTitle")));
    layout->addWidget(title);
    QLabel *sub = plainLabel(QStringLiteral("emptySub"));
    sub->setObjectName(QStringLiteral("emptySub"));
    sub->setAlignment(Qt::AlignHCenter);
    sub->setText(_s(QStringLiteral("emptySub")));
    layout->addWidget(sub);
    layout->addStretch(1);
    return empty;
}

QWidget *KivChatPage::_inputBar()
{
    auto *bar = new QWidget();
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 8, 12, 12);
    row->setSpacing(8);
    _input = new QPlainTextEdit();
    _input->setObjectName(QStringLiteral("input"));
    _input->setProperty("role", QStringLiteral("chatInput"));
    _input->setPlaceholderText(_s(QStringLiteral("hint")));
    // Tab leaves the field instead of being typed into the message.
    _input->setTabChangesFocus(true);
    _input->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The filter sees key presses before the editor does, which lets eventFilter() take Return
    // before it becomes a line break.
    _input->installEventFilter(this);
    connect(_input, &QPlainTextEdit::textChanged, this, &KivChatPage::_fitInput);
    row->addWidget(_input, 1, Qt::AlignBottom);

    m_sendButton = new QToolButton();
    m_sendButton->setObjectName(QStringLiteral("send"));
    m_sendButton->setProperty("role", QStringLiteral("sendButton"));
    m_sendButton->setFixedSize(40, 40);
    m_sendButton->setIcon(TintedIcon::icon(QStringLiteral(":/icons/arrow_up.svg"), palette().color(QPalette::HighlightedText), 20));
    m_sendButton->setIconSize(QSize(20, 20));
    connect(m_sendButton, &QToolButton::clicked, this, [this] { _send(); });
    row->addWidget(m_sendButton, 0, Qt::AlignBottom);
    // No textChanged has fired yet, so the first height is set by hand.
    _fitInput();
    return bar;
}

// Runs on every text change, including the clear() in _send(), which brings a tall field back to
// one line. Polishing first makes the style sheet's font count in the metrics below.
void KivChatPage::_fitInput()
{
    // One line, growing to four as the text grows.
    _input->ensurePolished();
    // The document layout of a plain text edit gives its height in lines, not pixels, so it can be
    // bounded as a count: 3 lines stay 3, while 7 become 4 and the rest scrolls.
    const int lines = qBound(1, int(_input->document()->documentLayout()->documentSize().height()), 4);
    const QMargins margins = _input->contentsMargins();
    const int frame = 2 * int(_input->document()->documentMargin());
    // Lines turn into pixels here. With a line spacing of 18, a document margin of 4 and no
    // contents margins, two lines give 2 * 18 + 8 + 4 = 48.
    _input->setFixedHeight(lines * _input->fontMetrics().lineSpacing() + frame + margins.top() + margins.bottom() + 4);
}

QWidget *KivChatPage::_thinking()
{
    auto *row = new QWidget();
    row->setObjectName(QStringLiteral("thinking"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(8);
    layout->addWidget(new ProgressMark(16));
    QLabel *text = plainLabel(QStringLiteral("thinking"), false);
    text->setText(_s(QStringLiteral("thinking")));
    layout->addWidget(text);
    layout->addStretch(1);
    return row;
}

// Returns the full-width row for the list, but records the bubble inside it in m_bubbles, since
// the bubble is what resizeEvent() has to refit. The widgets take copies of the texts and don't
// refer to the message afterwards.
QWidget *KivChatPage::_bubble(const Msg &message)
{
    auto *bubble = new QFrame();
    bubble->setObjectName(QStringLiteral("bubble"));
    bubble->setProperty("bubble", message.isUser ? QStringLiteral("user") : QStringLiteral("other"));
    bubble->setProperty("error", !message.isUser && !message.response);
    auto *layout = new QVBoxLayout(bubble);
    layout->setContentsMargins(14, 10, 14, 12);
    layout->setSpacing(0);
    QLabel *text = plainLabel(QStringLiteral("bubbleText"));
    text->setObjectName(QStringLiteral("text"));
    text->setText(message.text);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(text);
    // A bubble is as wide as its longest line needs, up to its share of the window; one with
    // proposals takes the whole share so that their texts have room.
    text->ensurePolished();
    // Each line is measured apart, as the line breaks in the text stay and only the longest line
    // decides the width.
    int natural = 0;
    for (const QString &line : message.text.split(u'\n'))
        natural = qMax(natural, text->fontMetrics().horizontalAdvance(line));
    const bool hasCards = message.response && !message.response->proposals.isEmpty();
    // The 28 is the layout's left and right margin of 14 each, and 4 is slack against early
    // wrapping: a longest line of 200 pixels gives 232. QWIDGETSIZE_MAX exceeds any window share,
    // so _fitBubble() then picks the share.
    bubble->setProperty("naturalWidth", hasCards ? QWIDGETSIZE_MAX : natural + 28 + 4);
    if (message.response) {
        for (const KivChatProposal &proposal : message.response->proposals) {
            layout->addSpacing(10);
            layout->addWidget(new KivChatProposalCard(proposal, _lang()));
        }
        for (const QString &warning : message.response->warnings)
            layout->addWidget(KivChatBlocks::warning(warning));
    }
    m_bubbles.append(bubble);
    _fitBubble(bubble);

    auto *row = new QWidget();
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    // The stretch takes the free width on one side and so pushes the bubble to the other: user
    // messages to the trailing edge, replies and errors to the leading one.
    if (message.isUser)
        rowLayout->addStretch(1);
    rowLayout->addWidget(bubble);
    if (!message.isUser)
        rowLayout->addStretch(1);
    return row;
}

// Takes over the message and shows it. With three bubbles the list holds five items, so the new
// row goes in at index 3, below the bubbles and above the thinking row.
void KivChatPage::_append(std::unique_ptr<Msg> message)
{
    // Bubbles go before the thinking row and the closing stretch.
    m_list->insertWidget(m_list->count() - 2, _bubble(*message));
    // The move comes after _bubble() has read the message, as the pointer is null from here on.
    _messages.push_back(std::move(message));
    m_body->setCurrentWidget(_scroll);
}

void KivChatPage::_showBusy()
{
    m_sendButton->setEnabled(!_busy);
    m_thinkingRow->setVisible(_busy);
    // Tests whether the counts are known, not their value, so a count of 0 is shown too. After a
    // failed turn the last known counts stay on screen.
    if (_usedToday && _dailyLimit) {
        m_usage->setText(_s(QStringLiteral("usedToday")) + QStringLiteral(": ") + QString::number(*_usedToday)
                         + QStringLiteral(" / ") + QString::number(*_dailyLimit));
        m_usage->show();
    }
}

// Runs without a pause up to the co_await, so _busy is already set when the next click or key
// press is handled and two turns can't overlap.
QCoro::Task<> KivChatPage::_send()
{
    const QString text = _input->toPlainText().trimmed();
    // Leaves before the field is cleared, so a draft typed while a reply is pending stays there.
    // The same holds for the missing drive below.
    if (text.isEmpty() || _busy)
        co_return;
    const std::optional<QString> pageId = WebDAVService::instance().pageId();
    if (!pageId || pageId->isEmpty()) {
        showAppSnack(this, _s(QStringLiteral("noDrive")), WorkspaceColors::danger(), std::nullopt, true);
        co_return;
    }

    // Appended before the history is gathered, which relies on this message being the last one
    // kept.
    _append(std::make_unique<Msg>(Msg{true, text, std::nullopt}));
    _busy = true;
    _input->clear();
    _showBusy();
    _toBottom();

    // The kept turns before the new one (error bubbles are never sent), at most nine of them.
    QList<KivChatTurn> kept;
    for (const auto &message : _messages) {
        if (message->isUser || message->response)
            kept.append(KivChatTurn{message->isUser, message->text});
    }
    // With 14 kept turns this starts at index 4 and takes 10. With 3 the start is bounded at 0 and
    // all are taken.
    QList<KivChatTurn> history = kept.mid(qMax<qsizetype>(0, kept.size() - kHistoryWindow));
    // Drops the message just appended, because it's passed to the service on its own as text. The
    // list can't be empty here, since that user turn is always kept.
    history.removeLast();

    // The page may be closed while the reply is pending. The coroutine then resumes without it, so
    // this pointer is checked before any member is touched.
    const QPointer<KivChatPage> self(this);
    const KivChatResult result = co_await KivService::chat(history, text, *pageId);
    if (!self)
        co_return;

    _busy = false;
    if (!result.risposta) {
        // A message that is neither the user's nor has a response becomes an error bubble, with
        // the service's own text if it gave one.
        _append(std::make_unique<Msg>(Msg{false, result.errore.value_or(_s(QStringLiteral("errorGeneric"))), std::nullopt}));
    } else {
        const KivChatResponse &response = *result.risposta;
        _usedToday = response.usedToday;
        _dailyLimit = response.dailyLimit;
        // The substitute for an empty reply is stored as the message's text, so later histories
        // carry it as the assistant's turn.
        const QString shown = response.reply.isEmpty() ? _s(QStringLiteral("done")) : response.reply;
        _append(std::make_unique<Msg>(Msg{false, shown, response}));
    }
    // Comes after _busy and the counts are set, as it only reads them.
    _showBusy();
    _toBottom();
}

void KivChatPage::_toBottom()
{
    // Waits for the event loop, so the caller's changes to the list are complete. With the page as
    // context, the call is dropped if the page is destroyed first.
    QTimer::singleShot(0, this, [this] {
        if (!_scroll->isVisible())
            return;
        // Lay the new bubble out first, so the end of the content is known.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QScrollBar *bar = _scroll->verticalScrollBar();
        // Two animations would pull the same bar to different ends. The guarded pointer is null
        // once a finished animation has deleted itself.
        if (m_scrollAnimation)
            m_scrollAnimation->stop();
        m_scrollAnimation = new QPropertyAnimation(bar, "value", this);
        m_scrollAnimation->setDuration(250);
        m_scrollAnimation->setEasingCurve(QEasingCurve::OutCubic);
        m_scrollAnimation->setStartValue(bar->value());
        m_scrollAnimation->setEndValue(bar->maximum());
        m_scrollAnimation->start(QAbstractAnimation::DeleteWhenStopped);
    });
}

bool KivChatPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _input && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Key_Enter is the key on the numeric pad.
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // Return sends; Shift+Return starts a new line.
        if (enter && !(key->modifiers() & Qt::ShiftModifier)) {
            _send();
            // The event is consumed even when _send() declines an empty or early message, so a
            // plain Return never adds a line.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// On a page 510 wide the limit is int(418.2) = 418: a bubble with a natural width of 232 keeps it,
// and one with proposals gets 418.
void KivChatPage::_fitBubble(QWidget *bubble)
{
    const int limit = int(width() * kBubbleWidthShare);
    bubble->setFixedWidth(qMin(bubble->property("naturalWidth").toInt(), limit));
}

// Bubbles have fixed widths, so the layout can't adapt them and each is refitted to the new page
// width. Destroyed ones read null and are skipped.
void KivChatPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    for (const QPointer<QWidget> &bubble : std::as_const(m_bubbles))
        if (bubble)
            _fitBubble(bubble);
}
