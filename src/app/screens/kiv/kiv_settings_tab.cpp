/*
 * Builds a scrolling page with one centred column: the status card, the storage plan card and the
 * disconnect button. The constructor writes the fixed texts and leaves the server, user name and
 * plan lines empty until showStatus fills them. The tab keeps no copy of those values, so
 * showStatus has to be called again when they change. A press on the button only emits
 * disconnectRequested; the disconnecting is up to the receiver.
 */
#include "screens/kiv/kiv_settings_tab.h"

#include "common/app_scroll_behavior.h"
#include "common/elided_label.h"
#include "common/symbol.h"
#include "localization/localization.h"
#include "screens/kiv/kiv_drive_format.h"
#include "theme/lumeno_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// One line each: wrapped labels in a scrolling column can make the scroll bar come and go.
QLabel *lineLabel(const QString &role, QWidget *parent)
{
    auto *label = new ElidedLabel(parent);
    label->setProperty("role", role);
    return label;
}

} // namespace

KivSettingsTab::KivSettingsTab(QWidget *parent) : QScrollArea(parent)
{
    setObjectName(QStringLiteral("settingsTab"));
    setFrameShape(QFrame::NoFrame);
    // The page follows the width of the viewport, which is needed because the horizontal scroll
    // bar is off.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    AppScrollBehavior::apply(this);
    const S s = S::of(this);

    auto *page = new QWidget();
    page->setObjectName(QStringLiteral("settingsPage"));
    auto *outer = new QHBoxLayout(page);
    auto *column = new QWidget(page);
    column->setMaximumWidth(500);
    outer->addStretch(1);
    // With 100 of 102 shares the column takes nearly the whole width until it meets its maximum of
    // 500. On a page 900 wide, the remaining 400 or so is then split evenly between the two sides.
    outer->addWidget(column, 100);
    outer->addStretch(1);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 20, 0, 20);
    layout->setSpacing(16);

    // Status: fixed English texts, as the drive's own words.
    auto *status = new QFrame(column);
    status->setProperty("card", true);
    auto *statusLayout = new QVBoxLayout(status);
    statusLayout->setContentsMargins(20, 20, 20, 20);
    statusLayout->addWidget(Symbols::label(Symbol::cloudDone, LumenoTheme::current().colors.primary, 56, status), 0, Qt::AlignHCenter);
    auto *connected = lineLabel(QStringLiteral("subtitle"), status);
    connected->setText(QStringLiteral("Drive Status: Connected"));
    connected->setAlignment(Qt::AlignHCenter);
    m_server = lineLabel(QStringLiteral("caption"), status);
    m_server->setObjectName(QStringLiteral("serverLine"));
    m_server->setAlignment(Qt::AlignHCenter);
    m_username = lineLabel(QStringLiteral("caption"), status);
    m_username->setObjectName(QStringLiteral("usernameLine"));
    m_username->setAlignment(Qt::AlignHCenter);
    statusLayout->addWidget(connected);
    statusLayout->addWidget(m_server);
    statusLayout->addWidget(m_username);
    layout->addWidget(status);

    auto *plan = new QFrame(column);
    plan->setProperty("card", true);
    auto *planLayout = new QHBoxLayout(plan);
    planLayout->setContentsMargins(20, 16, 20, 16);
    planLayout->setSpacing(14);
    planLayout->addWidget(Symbols::label(Symbol::badge, LumenoTheme::current().colors.primary, 28, plan));
    auto *planTexts = new QVBoxLayout();
    auto *planTitle = lineLabel(QStringLiteral("subtitle"), plan);
    planTitle->setText(s.get(QStringLiteral("kivStoragePlan")));
    m_planLine = lineLabel(QStringLiteral("caption"), plan);
    m_planLine->setObjectName(QStringLiteral("planLine"));
    planTexts->addWidget(planTitle);
    planTexts->addWidget(m_planLine);
    // The stretch gives the texts all the width beside the symbol, so the plan line is cut as late
    // as possible.
    planLayout->addLayout(planTexts, 1);
    layout->addWidget(plan);

    m_disconnect = new QPushButton(Symbols::icon(Symbol::logout, Qt::white, 20), s.get(QStringLiteral("kivDisconnectDrive")),
                                   column);
    m_disconnect->setObjectName(QStringLiteral("disconnectDrive"));
    m_disconnect->setProperty("variant", "alert");
    m_disconnect->setCursor(Qt::PointingHandCursor);
    connect(m_disconnect, &QPushButton::clicked, this, &KivSettingsTab::disconnectRequested);
    layout->addWidget(m_disconnect);
    // Takes up the spare height, so the cards stay at the top when the viewport is taller than the
    // content.
    layout->addStretch(1);
    // Comes last because the scroll area expects the page to have its layout already; from here on
    // it also owns the page.
    setWidget(page);
}

void KivSettingsTab::showStatus(const QString &server, const QString &username, const QString &planName,
                                qint64 limitBytes)
{
    m_server->setText(QStringLiteral("Server: ") + server);
    m_username->setText(QStringLiteral("Domain Username: ") + username);
    // A plan named "pro" gives "PRO · " followed by the formatted limit.
    m_planLine->setText(planName.toUpper() + QStringLiteral(" · ") + kiv::detail::_formatBytes(limitBytes));
}
