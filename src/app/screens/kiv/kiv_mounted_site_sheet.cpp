/*
 * Lays out the sheet of a mounted site and reports which action was pressed. The constructor makes
 * one button per action from a table, stores it in m_buttons under the action's enum value and
 * later places the buttons by that same index, so table order and screen order are independent.
 * Each press ends in the one signal chosen; the sheet carries out no action itself. The two
 * held-back setters enable or disable a single button afterwards.
 */
#include "screens/kiv/kiv_mounted_site_sheet.h"

#include "common/icon_badge.h"
#include "common/plain_label.h"
#include "common/tinted_icon.h"
#include "theme/lumeno_theme.h"
#include "theme/workspace_colors.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QWidget *mountedChip(const QString &text)
{
    auto *chip = new QFrame();
    chip->setProperty("kivRole", QStringLiteral("mountedChip"));
    chip->setAttribute(Qt::WA_StyledBackground);
    auto *icon = new QLabel();
    icon->setPixmap(TintedIcon::pixmap(QStringLiteral(":/picker_icons/check.svg"), WorkspaceColors::success(), 14,
                                       chip->devicePixelRatioF()));
    auto *row = new QHBoxLayout(chip);
    row->setContentsMargins(10, 4, 12, 4);
    row->setSpacing(6);
    row->addWidget(icon);
    row->addWidget(pickerLabel(text, QStringLiteral("mountedChipText"), true));
    return chip;
}

} // namespace

KivMountedSiteSheet::KivMountedSiteSheet(const QString &title, const QString &domain,
                                         std::function<QString(const QString &)> text, QWidget *parent)
    : QWidget(parent)
{
    using namespace WorkspaceColors;
    const ColorScheme &colors = LumenoTheme::current().colors;
    // The key serves both as the translation key and as the button's object name; the icon is a
    // file name in the picker_icons resources, without its ending.
    struct Entry {
        Action action;
        const char *key;
        const char *icon;
    };
    // Each action must appear here exactly once. m_buttons has five slots without initial values,
    // and the code below uses all of them, so a left-out action would be a wild pointer.
    const Entry entries[5] = {{Action::copyAgentPrompt, "kivCopyAgentPrompt", "sparkle"},
                           {Action::openFolder, "kivOpenFolder", "folder_open"},
                           {Action::exploreInApp, "kivExploreInApp", "explore"},
                           {Action::copyLocalPath, "kivCopyLocalPath", "terminal"},
                           {Action::unmount, "kivUnmountAction", "eject"}};
    for (const Entry &entry : entries) {
        auto *button = new QPushButton(text(QString::fromLatin1(entry.key)));
        button->setObjectName(QString::fromLatin1(entry.key));
        button->setProperty("kivRole", QStringLiteral("sheetAction"));
        button->setCursor(Qt::PointingHandCursor);
        // In a dialog, a focused push button would otherwise become the one Enter presses; turned
        // off, Enter stays with the default button set after the loop.
        button->setAutoDefault(false);
        // A very dark primary would vanish on a dark theme: lightness 0.2 gives onSurface there,
        // but stays primary in a light theme.
        QColor iconColor = colors.primary.lightnessF() < 0.25 && colors.dark ? colors.onSurface : colors.primary;
        if (entry.action == Action::copyAgentPrompt) {
            button->setProperty("variant", QStringLiteral("primary"));
            iconColor = colors.onPrimary;
        } else if (entry.action == Action::unmount) {
            button->setProperty("danger", true);
            iconColor = colors.dark ? colors.destructive : danger();
        }
        button->setIcon(TintedIcon::icon(QStringLiteral(":/picker_icons/%1.svg").arg(QString::fromLatin1(entry.icon)), iconColor, 18));
        // The lambda outlives the constructor while the table does not, so it keeps a copy of the
        // action and no reference to the entry.
        const Action action = entry.action;
        connect(button, &QPushButton::clicked, this, [this, action] { Q_EMIT chosen(action); });
        m_buttons[int(entry.action)] = button;
    }
    m_buttons[int(Action::copyAgentPrompt)]->setDefault(true);

    auto *badge = new IconBadge(48, 14);
    badge->setLook(QStringLiteral(":/picker_icons/disk.svg"), success(), tinted(success(), 38));

    auto *texts = new QVBoxLayout();
    texts->setSpacing(2);
    texts->addWidget(pickerLabel(title, QStringLiteral("sheetTitle"), true));
    // An empty line keeps the layout when the site has no domain.
    auto *domainLabel = pickerLabel(domain.isEmpty() ? QStringLiteral(" ") : domain, QStringLiteral("sheetDomain"), true);
    texts->addWidget(domainLabel);

    auto *head = new QHBoxLayout();
    head->setSpacing(14);
    head->addWidget(badge, 0, Qt::AlignTop);
    head->addLayout(texts, 1);
    head->addWidget(mountedChip(text(QStringLiteral("kivMountedLabel"))), 0, Qt::AlignTop);

    auto *grid = new QGridLayout();
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(10);
    grid->addWidget(m_buttons[int(Action::openFolder)], 0, 0);
    grid->addWidget(m_buttons[int(Action::exploreInApp)], 0, 1);
    grid->addWidget(m_buttons[int(Action::copyLocalPath)], 1, 0);
    grid->addWidget(m_buttons[int(Action::unmount)], 1, 1);

    // The buttons were created without a parent. Adding the rows to this layout hands them to the
    // sheet, which then deletes them with itself.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 6, 0, 0);
    layout->setSpacing(14);
    layout->addLayout(head);
    layout->addSpacing(4);
    layout->addWidget(m_buttons[int(Action::copyAgentPrompt)]);
    layout->addLayout(grid);
}

QPushButton *KivMountedSiteSheet::button(Action action) const
{
    // Not null for any of the five actions, as the constructor fills each slot; the sheet keeps
    // ownership.
    return m_buttons[int(action)];
}

void KivMountedSiteSheet::setUnmountHeldBack(bool heldBack)
{
    // A disabled button sends no click, so chosen cannot bring unmount while it is held back.
    m_buttons[int(Action::unmount)]->setEnabled(!heldBack);
}

void KivMountedSiteSheet::setExploreHeldBack(bool heldBack)
{
    m_buttons[int(Action::exploreInApp)]->setEnabled(!heldBack);
}
