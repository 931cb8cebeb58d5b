/*
 * Builds the parts a chat reply shows under its text: proposal tiles, code blocks and warning
 * rows. The card's constructor turns a proposal into labels once and keeps no reference to it,
 * taking its captions from KivChatTexts and its code views from codeBlock(), which shortens long
 * text through shownCode(). Afterwards the card changes only in whether m_content is hidden: a
 * click on the header flips that, and isExpanded() reads it back.
 */
#include "screens/kiv/kiv_chat_proposal_card.h"

#include "common/app_scroll_behavior.h"
#include "common/plain_label.h"
#include "common/elided_label.h"
#include "common/tinted_icon.h"
#include "screens/kiv/kiv_chat_texts.h"
#include "services/kiv_chat.h"
#include "theme/workspace_colors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

// A text of exactly 4000 units passes unchanged. One of 4001 comes back as its first 4000 plus a
// line break and an ellipsis, 4002 in all.
QString KivChatBlocks::shownCode(const QString &text)
{
    if (text.size() <= codeLimit)
        return text;
    return text.left(codeLimit) + QStringLiteral("\n…");
}

QWidget *KivChatBlocks::codeBlock(const QString &label, const QString &text)
{
    auto *block = new QWidget();
    block->setObjectName(QStringLiteral("codeBlock"));
    auto *layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 8, 0, 0);
    layout->setSpacing(4);
    QLabel *caption = plainLabel(QStringLiteral("codeLabel"), false);
    caption->setText(label);
    layout->addWidget(caption);

    QLabel *code = plainLabel(QStringLiteral("code"), false);
    code->setObjectName(QStringLiteral("code"));
    code->setText(shownCode(text));
    code->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *scroll = new QScrollArea();
    scroll->setProperty("role", QStringLiteral("codeBlock"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // No vertical bar is needed, because the fixed height set below fits all lines of the label.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setWidget(code);
    // Applies the style sheet's font first, otherwise the size hint below could be measured with
    // another one.
    code->ensurePolished();
    // The height of the horizontal bar is added on top, so that the bar doesn't cover the last
    // line when it appears.
    scroll->setFixedHeight(code->sizeHint().height() + scroll->horizontalScrollBar()->sizeHint().height());
    AppScrollBehavior::apply(scroll);
    layout->addWidget(scroll);
    return block;
}

QWidget *KivChatBlocks::warning(const QString &text)
{
    auto *row = new QWidget();
    row->setObjectName(QStringLiteral("warning"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 8, 0, 0);
    layout->setSpacing(6);
    auto *shield = new QLabel();
    shield->setPixmap(TintedIcon::pixmap(QStringLiteral(":/icons/shield.svg"), WorkspaceColors::assistantWarning(), 14,
                                         shield->devicePixelRatioF()));
    shield->setFixedSize(14, 16);
    layout->addWidget(shield, 0, Qt::AlignTop);
    QLabel *label = plainLabel(QStringLiteral("chatWarning"), true);
    label->setObjectName(QStringLiteral("warningText"));
    label->setText(text);
    layout->addWidget(label, 1);
    return row;
}

// The comparison is exact and case-sensitive, so "Delete" gives "other". Style properties thus
// take one of three values, whatever action the backend sends.
QString KivChatProposalCard::colourOf(const QString &action)
{
    if (action == QLatin1String("delete") || action == QLatin1String("create"))
        return action;
    return QStringLiteral("other");
}

// The header and the content are created without a parent and pass to the card when its layout
// takes them in.
KivChatProposalCard::KivChatProposalCard(const KivChatProposal &proposal, const QString &lang, QWidget *parent)
    : QFrame(parent), m_header(new QPushButton()), m_content(new QWidget())
{
    setObjectName(QStringLiteral("proposalCard"));
    setProperty("proposal", colourOf(proposal.action));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);

    m_header->setProperty("role", QStringLiteral("proposalHeader"));
    m_header->setCursor(Qt::PointingHandCursor);
    auto *header = new QVBoxLayout(m_header);
    header->setContentsMargins(12, 10, 12, 10);
    header->setSpacing(4);
    auto *top = new QHBoxLayout();
    top->setSpacing(8);
    QLabel *badge = plainLabel(QStringLiteral("badge"), false);
    badge->setObjectName(QStringLiteral("badge"));
    badge->setProperty("badge", colourOf(proposal.action));
    // An action outside the table finds no text and shows its key.
    badge->setText(KivChatTexts::text(lang, QStringLiteral("action_") + proposal.action));
    top->addWidget(badge);
    auto *path = new ElidedLabel();
    path->setObjectName(QStringLiteral("path"));
    path->setProperty("role", QStringLiteral("proposalPath"));
    path->setText(proposal.path);
    top->addWidget(path, 1);
    header->addLayout(top);
    // Without a reason no label is added, so the header keeps no blank row for it.
    if (!proposal.reason.isEmpty()) {
        QLabel *reason = plainLabel(QStringLiteral("proposalReason"), true);
        reason->setObjectName(QStringLiteral("reason"));
        reason->setText(proposal.reason);
        header->addWidget(reason);
    }
    // Labels inside the button would otherwise be the target of the mouse in its place. The loop
    // has to follow the adding of the labels, as it reaches only those already in the header.
    for (QWidget *child : m_header->findChildren<QWidget *>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The header's height follows its wrapped reason.
    m_header->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    // A push button's own size hint comes from its text and icon and ignores a layout inside it,
    // so the minimum is taken from the layout once its rows are in place.
    m_header->setMinimumHeight(header->sizeHint().height());
    connect(m_header, &QPushButton::clicked, this, [this] { setExpanded(!isExpanded()); });
    layout->addWidget(m_header);

    auto *content = new QVBoxLayout(m_content);
    content->setContentsMargins(12, 0, 12, 12);
    content->setSpacing(0);
    // Both checks ask whether a text is present, not whether it has content: an empty one still
    // gets its block, an absent one gets none. The proposed text comes first.
    if (proposal.after)
        content->addWidget(KivChatBlocks::codeBlock(KivChatTexts::text(lang, QStringLiteral("after")), *proposal.after));
    if (proposal.before)
        content->addWidget(KivChatBlocks::codeBlock(KivChatTexts::text(lang, QStringLiteral("before")), *proposal.before));
    auto *apply = new QPushButton(KivChatTexts::text(lang, QStringLiteral("apply")));
    apply->setObjectName(QStringLiteral("apply"));
    apply->setProperty("variant", QStringLiteral("primary"));
    // Drawn in the disabled text colour to match the button, which is disabled on the next line.
    apply->setIcon(TintedIcon::icon(QStringLiteral(":/icons/check.svg"), palette().color(QPalette::Disabled, QPalette::ButtonText), 16));
    apply->setEnabled(false);
    apply->setToolTip(KivChatTexts::text(lang, QStringLiteral("applySoon")));
    auto *applyRow = new QHBoxLayout();
    applyRow->setContentsMargins(0, 10, 0, 0);
    applyRow->addStretch(1);
    applyRow->addWidget(apply);
    content->addLayout(applyRow);
    // Hidden explicitly, so that isExpanded() is false even before the card is first shown.
    m_content->hide();
    layout->addWidget(m_content);
}

// Asks for the content's own hidden flag. isVisible() would also be false while the card or the
// page around it is not on screen, and an expanded card would then count as collapsed.
bool KivChatProposalCard::isExpanded() const
{
    return !m_content->isHidden();
}

void KivChatProposalCard::setExpanded(bool expanded)
{
    m_content->setVisible(expanded);
}
