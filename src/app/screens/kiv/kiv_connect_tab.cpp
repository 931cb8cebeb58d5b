/*
 * Builds the dashboard page that hands a connected site over to an outside agent: its address,
 * drive credentials, a ready-made prompt and a list of rules. The constructor creates the widgets
 * once, and _build() then fills them from WebDAVService and the three flags showToken, rotating
 * and moving, so an action changes a flag or the service and calls _build() again. Renewing the
 * token and moving the site are coroutines that ask for confirmation, run the service calls,
 * refresh the page and at the end remount a mounted disk. Since the tab can be hidden or destroyed
 * during a wait, they compare a QPointer and m_stateGeneration before they touch the widgets.
 * hideEvent() raises that generation, and the next showEvent() clears the flags.
 */
#include "screens/kiv/kiv_connect_tab.h"

#include "build_settings_values.h"
#include "common/adaptive_alert_dialog.h"
#include "common/app_scroll_behavior.h"
#include "common/plain_label.h"
#include "common/app_snack.h"
#include "common/elided_label.h"
#include "common/navigator.h"
#include "common/progress_mark.h"
#include "common/tinted_icon.h"
#include "localization/localization.h"
#include "screens/kiv/kiv_chat_page.h"
#include "screens/kiv/kiv_published_site.h"
#include "screens/kiv/kiv_site_remount.h"
#include "services/agent_prompt.h"
#include "services/cloud_drive_service.h"
#include "services/webdav_service.h"
#include "services/website_service.h"
#include "theme/workspace_colors.h"
#include "utils/diagnostics.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

using namespace std::chrono_literals;

namespace {


// Stands in for a missing address or credential, so an empty value is visible as such. It is
// display text alone: the copy buttons read the values from the service again and never pick up
// the dash.
const QString kDash = QStringLiteral("—");

// The pixmap is drawn for the label's pixel ratio so that it stays sharp on dense screens. Mouse
// events pass through the label, which matters inside the chat entry: a click on the icon has to
// reach the button beneath it.
QLabel *iconLabel(const QString &icon, const QColor &color, int size)
{
    auto *label = new QLabel();
    label->setPixmap(TintedIcon::pixmap(QStringLiteral(":/icons/%1.svg").arg(icon), color, size, label->devicePixelRatioF()));
    label->setFixedSize(size, size);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// A card named `name` that opens with `title`; `layout` receives its column.
QFrame *card(const QString &name, const QString &title, QVBoxLayout *&layout)
{
    // The frame starts without a parent and gets one when the caller's result is added to a
    // layout. The heading is already in the column on return, so whatever the caller adds lands
    // below it.
    auto *frame = new QFrame();
    frame->setObjectName(name);
    frame->setProperty("card", true);
    layout = new QVBoxLayout(frame);
    layout->setContentsMargins(18, 16, 18, 18);
    layout->setSpacing(10);
    QLabel *heading = plainLabel(QStringLiteral("cardTitle"));
    heading->setText(title);
    layout->addWidget(heading);
    return frame;
}

// Icons are tinted pixmaps and don't follow the palette by themselves. _build() asks for this
// colour on each run and tints the field icons anew.
QColor foreground(const QWidget *widget)
{
    return widget->palette().color(QPalette::WindowText);
}

} // namespace

KivConnectTab::KivConnectTab(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("kivConnectTab"));
    setProperty("screen", true);

    auto *column = new QWidget();
    // On a wide window the column stops at 760 pixels and the row layout around it shares the rest
    // between both sides: a content width of 1000 leaves 120 on the left and 120 on the right.
    column->setMaximumWidth(760);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(20, 20, 20, 28);
    layout->setSpacing(16);
    layout->addWidget(_header());
    layout->addWidget(_chatEntry());
    layout->addWidget(_siteAddressCard());
    layout->addWidget(_credentialsCard());
    layout->addWidget(_promptCard());
    layout->addWidget(_rulesCard());
    layout->addStretch(1);

    auto *content = new QWidget();
    content->setProperty("screen", true);
    auto *centred = new QHBoxLayout(content);
    centred->setContentsMargins(0, 0, 0, 0);
    centred->addWidget(column);

    auto *scroll = new QScrollArea();
    scroll->setObjectName(QStringLiteral("connectScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    AppScrollBehavior::apply(scroll);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);
    // Has to come after the cards above: _build() uses the labels, buttons and fields they create
    // without checking them for null.
    _build();
}

// A token of 5 characters shows 8 bullets, one of 20 shows 20 and one of 64 shows 32, so very
// short and very long tokens don't give away their length. An empty token would also give 8
// bullets, which is why _build() tests for empty first and shows the dash.
QString KivConnectTab::maskedToken(const QString &token)
{
    return QString(qBound(8, int(token.size()), 32), QChar(0x2022));
}

QString KivConnectTab::freeSuffixOf(const QString &address)
{
    // The dot belongs to the comparison: with the suffix "example.org", "shop.example.org" matches
    // but "myexample.org" does not. The first match in the configured order wins, so of two
    // suffixes where one ends with the other, the earlier one is returned.
    for (const QString &suffix : BuildSettings::current().freeDomainSuffixes) {
        if (address.endsWith(u'.' + suffix))
            return suffix;
    }
    return {};
}

QString KivConnectTab::_username() const
{
    return WebDAVService::instance().username().value_or(QString());
}

QString KivConnectTab::_token() const
{
    return WebDAVService::instance().token().value_or(QString());
}

QString KivConnectTab::_remotePath() const
{
    return WebDAVService::instance().remotePath().value_or(QString());
}

// The user name steps in when the drive has no label at all. A label that is set but empty is
// returned as it is.
QString KivConnectTab::_label() const
{
    const WebDAVService &drive = WebDAVService::instance();
    if (drive.label())
        return *drive.label();
    return drive.username().value_or(QString());
}

// Unlike the other getters this one falls back to a configured endpoint, so the endpoint field can
// hold a value while the folder, user name and token still show a dash.
QString KivConnectTab::_host() const
{
    return WebDAVService::instance().baseUrl().value_or(BuildSettings::current().defaultWebdavEndpoint);
}

QWidget *KivConnectTab::_header()
{
    const S s = S::of(this);
    auto *header = new QWidget();
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    auto *mark = iconLabel(QStringLiteral("robot"), palette().color(QPalette::Highlight), 40);
    mark->setObjectName(QStringLiteral("robotMark"));
    row->addWidget(mark, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout();
    texts->setSpacing(4);
    QLabel *title = plainLabel(QStringLiteral("connectTitle"));
    title->setText(s.get(QStringLiteral("kivConnectTitle")));
    // Kept as a member without text here, because the sentence contains the site's label, which
    // _build() puts in again after each change.
    m_subtitle = plainLabel(QStringLiteral("body"));
    m_subtitle->setObjectName(QStringLiteral("subtitle"));
    texts->addWidget(title);
    texts->addWidget(m_subtitle);
    row->addLayout(texts, 1);
    return header;
}

QWidget *KivConnectTab::_chatEntry()
{
    auto *entry = new QPushButton();
    entry->setObjectName(QStringLiteral("chatEntry"));
    entry->setProperty("variant", QStringLiteral("entry"));
    entry->setCursor(Qt::PointingHandCursor);
    entry->setMinimumHeight(56);
    auto *row = new QHBoxLayout(entry);
    row->setContentsMargins(16, 10, 12, 10);
    row->setSpacing(12);
    auto *sparkle = iconLabel(QStringLiteral("sparkle"), palette().color(QPalette::Highlight), 22);
    sparkle->setObjectName(QStringLiteral("sparkleMark"));
    row->addWidget(sparkle);
    QLabel *text = plainLabel(QString(), false);
    // The button itself has no text; its icon, caption and arrow are child widgets in a layout.
    // They let the mouse through so that the whole row acts as one button.
    text->setText(QStringLiteral("Site assistant"));
    text->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(text, 1);
    auto *chevron = iconLabel(QStringLiteral("chevron_right"), foreground(this), 20);
    chevron->setObjectName(QStringLiteral("chevronMark"));
    row->addWidget(chevron);
    connect(entry, &QPushButton::clicked, this, [this] { _openChat(); });
    return entry;
}

QWidget *KivConnectTab::_siteAddressCard()
{
    const S s = S::of(this);
    QVBoxLayout *layout = nullptr;
    QFrame *frame = card(QStringLiteral("siteAddressCard"), s.get(QStringLiteral("kivSiteAddress")), layout);
    m_address = plainLabel(QStringLiteral("address"));
    m_address->setObjectName(QStringLiteral("address"));
    m_address->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_address);

    m_visitSite = new QPushButton(s.get(QStringLiteral("kivVisitSite")));
    m_visitSite->setObjectName(QStringLiteral("visitSite"));
    m_visitSite->setProperty("variant", QStringLiteral("primary"));
    connect(m_visitSite, &QPushButton::clicked, this, [this] { _visitSite(); });
    layout->addWidget(m_visitSite);

    m_freeSubdomain = new QWidget();
    m_freeSubdomain->setObjectName(QStringLiteral("freeSubdomain"));
    auto *free = new QVBoxLayout(m_freeSubdomain);
    free->setContentsMargins(0, 6, 0, 0);
    free->setSpacing(8);
    QLabel *caption = plainLabel(QStringLiteral("fieldLabel"));
    caption->setText(s.get(QStringLiteral("kivFreeSubdomain")));
    free->addWidget(caption);
    auto *chips = new QHBoxLayout();
    chips->setSpacing(8);
    // The chip's caption is the bare suffix, and _build() finds the current one by comparing that
    // caption with freeSuffixOf(). Decorating the caption, for example with a leading dot, would
    // leave no chip selected.
    for (const QString &suffix : BuildSettings::current().freeDomainSuffixes) {
        auto *chip = new QPushButton(suffix);
        chip->setObjectName(QStringLiteral("chip:") + suffix);
        chip->setProperty("chip", true);
        chip->setCheckable(true);
        chip->setCursor(Qt::PointingHandCursor);
        // A chip never checks itself: what it shows follows the address.
        connect(chip, &QPushButton::clicked, this, [this, chip, suffix] {
            // A checkable button has already switched itself on when clicked() arrives. Switching
            // it off again keeps the display true while the dialog is open and also if the user
            // cancels; after a successful move _build() checks the right chip.
            chip->setChecked(false);
            _changeSubdomain(suffix);
        });
        chips->addWidget(chip);
        m_chips.append(chip);
    }
    chips->addStretch(1);
    free->addLayout(chips);
    m_movingBar = new QProgressBar();
    m_movingBar->setObjectName(QStringLiteral("movingBar"));
    m_movingBar->setProperty("role", QStringLiteral("thin"));
    // Equal minimum and maximum make the bar a busy indicator, as the move reports no progress
    // that could be measured.
    m_movingBar->setRange(0, 0);
    m_movingBar->setTextVisible(false);
    free->addWidget(m_movingBar);
    layout->addWidget(m_freeSubdomain);

    m_customDomainNote = plainLabel(QStringLiteral("body"));
    m_customDomainNote->setObjectName(QStringLiteral("customDomainNote"));
    m_customDomainNote->setText(s.get(QStringLiteral("kivCustomDomainNote")));
    layout->addWidget(m_customDomainNote);
    return frame;
}

// Creates one labelled value box and appends its widgets to m_fields. The order of the calls
// decides which value the box shows and copies, since both _build() and the copy handler look
// values up by position.
QWidget *KivConnectTab::_field(const QString &labelKey, bool secret)
{
    const S s = S::of(this);
    auto *field = new QWidget();
    field->setObjectName(QStringLiteral("field:") + labelKey);
    auto *layout = new QVBoxLayout(field);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    QLabel *label = plainLabel(QStringLiteral("fieldLabel"));
    label->setText(s.get(labelKey).toUpper());
    layout->addWidget(label);

    auto *box = new QFrame();
    box->setProperty("role", QStringLiteral("fieldBox"));
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(12, 4, 4, 4);
    row->setSpacing(2);
    // The eye stays null for a field that isn't secret, and _build() relies on that null to skip
    // it.
    Field entry{labelKey, secret, new ElidedLabel(), nullptr, new QToolButton()};
    entry.value->setObjectName(QStringLiteral("value"));
    entry.value->setProperty("role", QStringLiteral("fieldValue"));
    entry.value->setMinimumHeight(30);
    row->addWidget(entry.value, 1);
    if (secret) {
        entry.eye = new QToolButton();
        entry.eye->setObjectName(QStringLiteral("eye"));
        entry.eye->setAutoRaise(true);
        // All secret fields share the one showToken flag, so a second secret field would be
        // revealed and masked together with the token.
        connect(entry.eye, &QToolButton::clicked, this, [this] {
            showToken = !showToken;
            _build();
        });
        row->addWidget(entry.eye);
    }
    entry.copy->setObjectName(QStringLiteral("copy"));
    entry.copy->setAutoRaise(true);
    // The index is taken before the append below, so it equals the place this field is about to
    // get: 0 for the first call, 3 for the fourth.
    connect(entry.copy, &QToolButton::clicked, this, [this, index = int(m_fields.size())] {
        const Field &f = m_fields.at(index);
        // Read at the moment of the click, so the clipboard gets the current and complete value
        // even while the token is masked. The order must match the array in _build() and the calls
        // in _credentialsCard().
        const QString values[] = {_host(), _remotePath(), _username(), _token()};
        _copy(values[index], S::of(this).get(f.labelKey));
    });
    row->addWidget(entry.copy);
    layout->addWidget(box);
    m_fields.append(entry);
    return field;
}

QWidget *KivConnectTab::_credentialsCard()
{
    const S s = S::of(this);
    QVBoxLayout *layout = nullptr;
    QFrame *frame = card(QStringLiteral("credentialsCard"), s.get(QStringLiteral("kivDriveCredentials")), layout);
    // In the order of the values the copy buttons read (see _field).
    layout->addWidget(_field(QStringLiteral("kivWebdavEndpoint")));
    layout->addWidget(_field(QStringLiteral("kivRemoteFolder")));
    layout->addWidget(_field(QStringLiteral("kivUsername")));
    layout->addWidget(_field(QStringLiteral("kivSecretToken"), true));
    QLabel *warning = plainLabel(QStringLiteral("tokenWarning"));
    warning->setText(s.get(QStringLiteral("kivTokenWarning")));
    layout->addWidget(warning);

    m_newToken = new QPushButton(s.get(QStringLiteral("kivGenerateNewToken")));
    m_newToken->setObjectName(QStringLiteral("newToken"));
    m_newToken->setProperty("variant", QStringLiteral("outlined"));
    // The spinner is a child of the button but in no layout, so nothing positions it
    // automatically. That is why the tab watches the button through an event filter and calls
    // _placeSpinner() when its size changes.
    m_newTokenSpinner = new ProgressMark(16, m_newToken);
    m_newTokenSpinner->setObjectName(QStringLiteral("newTokenSpinner"));
    m_newTokenSpinner->hide();
    m_newToken->installEventFilter(this);
    connect(m_newToken, &QPushButton::clicked, this, [this] { _rotate(); });
    layout->addWidget(m_newToken);
    return frame;
}

QWidget *KivConnectTab::_promptCard()
{
    const S s = S::of(this);
    QVBoxLayout *layout = nullptr;
    QFrame *frame = card(QStringLiteral("promptCard"), s.get(QStringLiteral("kivAgentInstructions")), layout);
    QLabel *body = plainLabel(QStringLiteral("body"));
    body->setText(s.get(QStringLiteral("kivAgentInstructionsBody")));
    m_copyInstructions = new QPushButton(s.get(QStringLiteral("kivCopyInstructions")));
    m_copyInstructions->setObjectName(QStringLiteral("copyInstructions"));
    m_copyInstructions->setProperty("variant", QStringLiteral("primary"));
    connect(m_copyInstructions, &QPushButton::clicked, this, [this] { _copyPrompt(); });
    layout->addWidget(body);
    layout->addWidget(m_copyInstructions);
    return frame;
}

QWidget *KivConnectTab::_rulesCard()
{
    const S s = S::of(this);
    QVBoxLayout *layout = nullptr;
    QFrame *frame = card(QStringLiteral("rulesCard"), s.get(QStringLiteral("kivRulesTitle")), layout);
    // Pairs of text keys, title first and body second. The loop goes over the whole array, so a
    // new rule needs one more pair here and the two matching texts.
    const char *rules[][2] = {{"kivRuleStaticTitle", "kivRuleStaticBody"},
                              {"kivRuleI18nTitle", "kivRuleI18nBody"},
                              {"kivRuleDocsTitle", "kivRuleDocsBody"},
                              {"kivRuleKeysTitle", "kivRuleKeysBody"}};
    for (const auto &rule : rules) {
        auto *row = new QHBoxLayout();
        row->setSpacing(10);
        row->addWidget(iconLabel(QStringLiteral("check_circle"), WorkspaceColors::success(), 20), 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout();
        texts->setSpacing(2);
        QLabel *ruleTitle = plainLabel(QStringLiteral("ruleTitle"));
        ruleTitle->setText(s.get(QLatin1String(rule[0])));
        QLabel *ruleBody = plainLabel(QStringLiteral("body"));
        ruleBody->setText(s.get(QLatin1String(rule[1])));
        texts->addWidget(ruleTitle);
        texts->addWidget(ruleBody);
        row->addLayout(texts, 1);
        layout->addLayout(row);
    }
    return frame;
}

// Brings the existing widgets in line with the service and the flags. It creates no widgets and
// starts no operation, so it may run as often as needed; any code that changes a flag has to call
// it to make the change visible.
void KivConnectTab::_build()
{
    const S s = S::of(this);
    const QString username = _username();
    m_subtitle->setText(s.get(QStringLiteral("kivConnectSubtitle")).replace(QStringLiteral("{site}"), _label()));
    m_address->setText(username.isEmpty() ? kDash : username);
    m_visitSite->setEnabled(!username.isEmpty());

    const QString suffix = freeSuffixOf(username);
    // Three cases follow from the address. Without one, neither the chips nor the custom domain
    // note appear; with a known free suffix the chips do; with any other address the note does.
    m_freeSubdomain->setVisible(!suffix.isEmpty());
    for (QPushButton *chip : std::as_const(m_chips)) {
        const bool selected = chip->text() == suffix;
        chip->setChecked(selected);
        // The current suffix can't be chosen again, and during a move no chip can be clicked,
        // which keeps a second move from starting alongside the first.
        chip->setEnabled(!selected && !moving);
    }
    m_movingBar->setVisible(moving);
    m_customDomainNote->setVisible(suffix.isEmpty() && !username.isEmpty());

    // Four values for the four fields, matched by index. A fifth _field() call without a fifth
    // value here and in the copy handler would read past the end of the array.
    const QString values[] = {_host(), _remotePath(), username, _token()};
    const QColor iconColor = foreground(this);
    for (int i = 0; i < m_fields.size(); ++i) {
        const Field &field = m_fields.at(i);
        const QString &value = values[i];
        const bool masked = field.secret && !showToken;
        // Emptiness is tested before masking, so a missing token shows the dash and not a row of
        // bullets that would look like a real one.
        field.value->setText(value.isEmpty() ? kDash : masked ? maskedToken(value) : value);
        field.copy->setEnabled(!value.isEmpty());
        field.copy->setIcon(TintedIcon::icon(QStringLiteral(":/icons/copy.svg"), iconColor, 18));
        if (field.eye) {
            field.eye->setEnabled(!value.isEmpty());
            // The icon shows what a click will do: an open eye while the token is masked, a
            // crossed one while it is readable.
            const QString eye = masked ? QStringLiteral(":/icons/eye.svg") : QStringLiteral(":/icons/eye_off.svg");
            field.eye->setIcon(TintedIcon::icon(eye, iconColor, 18));
        }
    }

    m_newToken->setEnabled(!rotating);
    // The refresh icon gives way while the renewal runs, because the spinner is placed where it
    // normally stands.
    m_newToken->setIcon(rotating ? QIcon() : TintedIcon::icon(QStringLiteral(":/icons/refresh.svg"), iconColor, 18));
    m_newTokenSpinner->setVisible(rotating);
    _placeSpinner();
    m_copyInstructions->setEnabled(!username.isEmpty());
}

void KivConnectTab::_placeSpinner()
{
    // Where the renewal mark stands while the button is idle: left of the centred text.
    const int textWidth = m_newToken->fontMetrics().horizontalAdvance(m_newToken->text());
    // With a button 300 wide and a text of 120, the text starts at 90 and the spinner at 64. With
    // a width of 150 the sum would be 15 - 26 = -11, so the minimum of 8 keeps the spinner inside
    // the button.
    m_newTokenSpinner->move(qMax(8, (m_newToken->width() - textWidth) / 2 - 26),
                            (m_newToken->height() - m_newTokenSpinner->height()) / 2);
}

// The button already has its new size when the resize event is delivered, so the spinner can be
// placed at once. The event is passed on and not consumed, so the button still handles it.
bool KivConnectTab::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_newToken && event->type() == QEvent::Resize)
        _placeSpinner();
    return QWidget::eventFilter(watched, event);
}

// Clears the flags without touching m_stateGeneration: hideEvent() has already raised it, so an
// operation from the earlier showing can't set them again.
void KivConnectTab::_startFreshState()
{
    showToken = false;
    rotating = false;
    moving = false;
    m_freshOnNextShow = false;
}

void KivConnectTab::showEvent(QShowEvent *event)
{
    if (m_freshOnNextShow)
        _startFreshState();
    // Runs on each showing, fresh or not, because the service's values may have changed while the
    // tab was out of sight.
    _build();
    QWidget::showEvent(event);
}

void KivConnectTab::hideEvent(QHideEvent *event)
{
    // Hidden itself (another tab was selected), not along with the window or the route below a
    // pushed screen: the next showing is a new selection of the tab.
    if (!event->spontaneous() && isHidden()) {
        // The state ends here: what its operations finish later changes nothing on screen.
        ++m_stateGeneration;
        m_freshOnNextShow = true;
    }
    QWidget::hideEvent(event);
}

void KivConnectTab::_copy(const QString &text, const QString &label)
{
    QGuiApplication::clipboard()->setText(text);
    queueAppSnack(this, S::of(this).get(QStringLiteral("kivCopied")).replace(QStringLiteral("{what}"), label), 2000ms);
}

// The prompt contains the real token whether or not it is masked on screen. _build() disables the
// button while there is no user name, so the prompt isn't copied for an unconnected site.
void KivConnectTab::_copyPrompt()
{
    const S s = S::of(this);
    const QString prompt = AgentPrompt::build(_username(), s.languageCode(), _remotePath(), _label(), _username(),
                                              {.token = _token()});
    _copy(prompt, s.get(QStringLiteral("kivAgentInstructions")));
}

QCoro::Task<> KivConnectTab::_visitSite()
{
    const QString username = _username();
    if (username.isEmpty())
        co_return;
    // The wait below may outlast the tab. After it, self has to be tested before any member is
    // read, which is why it stands ahead of the generation in the condition.
    const QPointer<KivConnectTab> self(this);
    const int generation = m_stateGeneration;
    const bool opened = co_await KivPublishedSite::open(username);
    if (opened || !self || self->m_stateGeneration != generation)
        co_return;
    showAppSnack(this,
                 S::of(this).get(QStringLiteral("kivCouldNotOpen")).replace(QStringLiteral("{url}"), KivPublishedSite::addressText(username)),
                 WorkspaceColors::danger(), std::nullopt, true);
}

// Renews the token after a confirmation. Without a page id there is nothing to renew it for, and
// the method ends silently before any dialog.
QCoro::Task<> KivConnectTab::_rotate()
{
    const std::optional<QString> pageId = WebDAVService::instance().pageId();
    if (!pageId || pageId->isEmpty())
        co_return;
    const QPointer<KivConnectTab> self(this);
    const int generation = m_stateGeneration;
    const S s = S::of(this);
    const bool confirmed = co_await AdaptiveAlertDialog::confirm(
        this, s.get(QStringLiteral("kivGenerateTokenTitle")), s.get(QStringLiteral("kivGenerateTokenBody")),
        s.get(QStringLiteral("kivCancel")), s.get(QStringLiteral("kivGenerate")));
    // Hiding the tab while the dialog is open counts as a refusal too: the generation has moved
    // on, and the renewal doesn't start.
    if (!confirmed || !self || m_stateGeneration != generation)
        co_return;

    rotating = true;
    _build();
    std::optional<QString> error;
    try {
        // The last argument sets this call apart from the one in _changeSubdomain(), which leaves
        // it out. A failure is stored and not shown at once, so that success and failure both pass
        // through the block that ends the spinner.
        co_await CloudDriveService::connect(_label(), *pageId, true);
    } catch (const std::exception &e) {
        error = Diagnostics::errorText(e);
    }
    const auto stillShown = [&] { return self && self->m_stateGeneration == generation; };
    if (stillShown()) {
        rotating = false;
        if (!error)
            showToken = true;
        _build();
        if (error)
            showAppSnack(this, *error, WorkspaceColors::danger(), std::nullopt, true);
        else
            showAppSnack(this, s.get(QStringLiteral("kivTokenGenerated")), WorkspaceColors::success());
    }
    if (error)
        co_return;

    // The old token has stopped working: a mounted disk of this site must not keep it.
    const std::optional<QString> remountError = co_await remountSiteIfMounted(*pageId);
    if (remountError && stillShown())
        showAppSnack(this, *remountError, WorkspaceColors::danger(), std::nullopt, true);
}

// The suffix is taken by value so that the coroutine owns its copy across all the waits.
QCoro::Task<> KivConnectTab::_changeSubdomain(QString ext)
{
    const std::optional<QString> pageId = WebDAVService::instance().pageId();
    if (!pageId || pageId->isEmpty())
        co_return;
    const QString current = _username();
    const qsizetype dot = current.indexOf(u'.');
    // Keeps the part before the first dot and swaps the rest: "shop.old.example" with
    // "new.example" becomes "shop.new.example". A name without a dot is kept whole. The result is
    // used for the question in the dialog; the service receives just the suffix.
    const QString newName = (dot < 0 ? current : current.left(dot)) + u'.' + ext;

    const QPointer<KivConnectTab> self(this);
    const int generation = m_stateGeneration;
    const S s = S::of(this);
    const bool confirmed = co_await AdaptiveAlertDialog::confirm(
        this, s.get(QStringLiteral("kivMoveSiteTitle")).replace(QStringLiteral("{ext}"), ext),
        s.get(QStringLiteral("kivMoveSiteBody"))
            .replace(QStringLiteral("{name}"), newName)
            .replace(QStringLiteral("{current}"), current),
        s.get(QStringLiteral("kivCancel")), s.get(QStringLiteral("kivMove")));
    if (!confirmed || !self || m_stateGeneration != generation)
        co_return;

    moving = true;
    _build();
    // Read before the service calls, so that connect() gets the label as it was when the move
    // began.
    const QString label = _label();
    std::optional<QString> error;
    try {
        // The order matters: the address changes first, then the stored token is dropped, then the
        // drive connects again. A failure in one step skips those after it, and a single message
        // reports it.
        co_await WebsiteService::updateFreeSubdomain(ext, *pageId);
        co_await CloudDriveService::forgetToken(*pageId);
        co_await CloudDriveService::connect(label, *pageId);
    } catch (const std::exception &e) {
        error = Diagnostics::errorText(e);
    }
    const auto stillShown = [&] { return self && self->m_stateGeneration == generation; };
    if (stillShown()) {
        moving = false;
        _build();
        if (error)
            showAppSnack(this, *error, WorkspaceColors::danger(), std::nullopt, true);
        else
            showAppSnack(this, s.get(QStringLiteral("kivSiteMoved")).replace(QStringLiteral("{name}"), _username()),
                         WorkspaceColors::success());
    }
    if (error)
        co_return;

    // A mounted disk of this site still names the old address and its revoked credentials.
    const std::optional<QString> remountError = co_await remountSiteIfMounted(*pageId);
    if (remountError && stillShown())
        showAppSnack(this, *remountError, WorkspaceColors::danger(), std::nullopt, true);
}

QCoro::Task<> KivConnectTab::_openChat()
{
    // The page is created after this test, so no page is left without an owner when the tab stands
    // outside a navigator.
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    co_await navigator->push(new KivChatPage());
}
