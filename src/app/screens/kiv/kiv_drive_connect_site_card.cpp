/*
 * Draws one site as a clickable row and reports what the user does with it through signals,
 * without mounting or opening anything itself. The constructor builds the child widgets once;
 * after that setLook turns the flags and texts it is given into icons, visibility and enabled
 * state. The mouse and keyboard handlers read the stored look, so a card whose site is opening
 * ignores activation until setLook is called with that flag cleared.
 */
#include "screens/kiv/kiv_drive_connect_site_card.h"

#include "common/elided_label.h"
#include "common/icon_badge.h"
#include "common/progress_mark.h"
#include "common/tinted_icon.h"
#include "theme/workspace_colors.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

KivSiteCard::KivSiteCard(Page site, QWidget *parent)
    : QFrame(parent), m_site(std::move(site)), m_badge(new IconBadge(44, 12)), m_title(new ElidedLabel()),
      m_domain(new ElidedLabel()), m_mountButton(new QPushButton()), m_mountedButton(new QToolButton()),
      m_progress(new ProgressMark(20)), m_chevron(new QLabel())
{
    setProperty("kivRole", QStringLiteral("siteCard"));
    setAttribute(Qt::WA_StyledBackground);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(72);

    m_title->setProperty("kivRole", QStringLiteral("siteTitle"));
    // Reads m_site rather than the parameter, which was moved from in the initializer list.
    m_title->setText(m_site.title);
    m_domain->setProperty("kivRole", QStringLiteral("siteDomain"));

    m_mountButton->setObjectName(QStringLiteral("mountButton"));
    m_mountButton->setProperty("kivRole", QStringLiteral("mountButton"));
    m_mountButton->setIcon(TintedIcon::icon(QStringLiteral(":/picker_icons/disk.svg"), WorkspaceColors::accent().darker(120), 18));
    m_mountButton->setCursor(Qt::PointingHandCursor);
    m_mountedButton->setObjectName(QStringLiteral("mountedButton"));
    m_mountedButton->setProperty("kivRole", QStringLiteral("mountedButton"));
    m_mountedButton->setIcon(TintedIcon::icon(QStringLiteral(":/picker_icons/check_circle.svg"), WorkspaceColors::success(), 26));
    m_mountedButton->setIconSize(QSize(26, 26));
    m_mountedButton->setCursor(Qt::PointingHandCursor);
    m_progress->setColor(WorkspaceColors::accent());
    m_chevron->setPixmap(TintedIcon::pixmap(QStringLiteral(":/picker_icons/chevron_right.svg"), WorkspaceColors::cardInkPale(), 18,
                                            devicePixelRatioF()));
    // Signal to signal: the card forwards the click without checking its look, so hiding or
    // disabling the button in setLook is what holds a request back.
    connect(m_mountButton, &QPushButton::clicked, this, &KivSiteCard::mountPressed);
    connect(m_mountedButton, &QToolButton::clicked, this, &KivSiteCard::mountedPressed);

    auto *texts = new QVBoxLayout();
    texts->setSpacing(2);
    texts->addWidget(m_title);
    texts->addWidget(m_domain);

    // Installing the layout on the card makes it the parent of the widgets created without one, so
    // they are destroyed with it.
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 12, 12);
    row->setSpacing(12);
    row->addWidget(m_badge);
    row->addLayout(texts, 1);
    row->addWidget(m_progress);
    row->addWidget(m_mountButton);
    row->addWidget(m_mountedButton);
    row->addWidget(m_chevron);
    // Has to follow the layout: setVisible(true) on a child still without a parent would open it
    // as a window of its own.
    setLook({}, QString(), QString(), QString());
}

QString KivSiteCard::trimmedDomain() const
{
    return m_site.domain.value_or(QString()).trimmed();
}

void KivSiteCard::setLook(const KivSiteCardLook &look, const QString &mountLabel, const QString &mountedTooltip,
                          const QString &noDomainText)
{
    m_look = look;
    using namespace WorkspaceColors;
    m_badge->setLook(look.mounted ? QStringLiteral(":/picker_icons/disk.svg") : QStringLiteral(":/picker_icons/folder_shared.svg"),
                     look.mounted ? success() : accent(), tinted(look.mounted ? success() : accent(), 38));

    const QString domain = trimmedDomain();
    m_domain->setText(domain.isEmpty() ? noDomainText : domain);
    // Qt does not reapply style sheet rules when a dynamic property changes, hence the unpolish
    // and polish. An unset property reads as false, so a card that has a domain from the start
    // skips this work.
    if (m_domain->property("missing").toBool() != domain.isEmpty()) {
        m_domain->setProperty("missing", domain.isEmpty());
        m_domain->style()->unpolish(m_domain);
        m_domain->style()->polish(m_domain);
    }

    m_mountButton->setText(mountLabel);
    m_mountedButton->setToolTip(mountedTooltip);
    // The progress mark and the two buttons exclude each other, and progress wins: a mounted site
    // that is opening shows just the mark, while one that is mounting keeps its chevron too.
    const bool busyMark = look.opening || look.mounting;
    m_progress->setVisible(busyMark);
    m_mountedButton->setVisible(!busyMark && look.mounted);
    m_mountButton->setVisible(!busyMark && !look.mounted);
    m_mountButton->setEnabled(!domain.isEmpty() && !look.mountRefused);
    m_chevron->setVisible(!look.opening);
    setCursor(look.opening ? Qt::ArrowCursor : Qt::PointingHandCursor);
}

void KivSiteCard::mousePressEvent(QMouseEvent *event)
{
    // Pressing another button while the left one is held clears the flag, so the later left
    // release is no tap.
    m_pressed = event->button() == Qt::LeftButton;
    QFrame::mousePressEvent(event);
}

void KivSiteCard::mouseReleaseEvent(QMouseEvent *event)
{
    // A tap needs press and release of the left button with the pointer still inside the card;
    // dragging off before letting go cancels it.
    const bool tap = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    if (tap && !m_look.opening)
        Q_EMIT tapped();
    QFrame::mouseReleaseEvent(event);
}

void KivSiteCard::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (!m_look.opening)
            Q_EMIT tapped();
        // Returns without the base handler even while opening, so the key counts as handled and
        // does not travel on to the parent.
        return;
    case Qt::Key_Up:
        Q_EMIT focusStep(-1);
        return;
    case Qt::Key_Down:
        Q_EMIT focusStep(1);
        return;
    default:
        QFrame::keyPressEvent(event);
    }
}
