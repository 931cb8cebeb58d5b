#pragma once
#include "app_export.h"

#include <QFrame>
#include <QString>

class QPushButton;
struct KivChatProposal;

// One file change the assistant proposes, as an expandable tile in the action's colour: the
// badge, path and reason in its header; the proposed and the current text and a disabled
// Apply button when expanded. Collapsed at first.
class KIV_APP_EXPORT KivChatProposalCard : public QFrame {
    Q_OBJECT
public:
    KivChatProposalCard(const KivChatProposal &proposal, const QString &lang, QWidget *parent = nullptr);

    bool isExpanded() const;
    void setExpanded(bool expanded);
    QPushButton *header() const { return m_header; }

    // "delete", "create", or "other" for any other action: the colour of the card.
    static QString colourOf(const QString &action);

private:
    QPushButton *m_header;
    QWidget *m_content;
};

namespace KivChatBlocks {
// A text longer than this many UTF-16 code units is cut after them.
inline constexpr qsizetype codeLimit = 4000;
KIV_APP_EXPORT QString shownCode(const QString &text);
// A labelled block of text in a monospace face, never wrapped, scrolled sideways.
KIV_APP_EXPORT QWidget *codeBlock(const QString &label, const QString &text);
// A warning of the assistant: an orange shield and the text.
KIV_APP_EXPORT QWidget *warning(const QString &text);
}
