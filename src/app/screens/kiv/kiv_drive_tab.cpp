/*
 * Assembles the drive tab from a header strip, a breadcrumb with an item count, and a stack
 * showing the list, a progress mark or the empty-folder message. Content comes in by two separate
 * ways: setItems() replaces the rows, while showView() updates everything around them and picks
 * the page from the view's own loading flag and item count. The two do not call each other, so the
 * caller has to keep that count in step with the rows. User actions go out as signals carrying an
 * item or a crumb index; nothing is loaded, opened or deleted here.
 */
#include "screens/kiv/kiv_drive_tab.h"

#include "common/app_scroll_behavior.h"
#include "common/elided_label.h"
#include "common/plain_label.h"
#include "common/progress_mark.h"
#include "common/symbol.h"
#include "localization/localization.h"
#include "screens/kiv/kiv_drive_format.h"
#include "screens/kiv/kiv_drive_list_model.h"
#include "screens/kiv/kiv_drive_list_view.h"
#include "screens/kiv/kiv_drive_row_delegate.h"
#include "screens/kiv/kiv_usage_bar.h"
#include "theme/lumeno_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionMenuItem>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// "&" would otherwise mark a shortcut in a button's text.
QString buttonText(const QString &text)
{
    // A folder called "R&D" becomes "R&&D" here, which the button shows as "R&D".
    QString out = text;
    return out.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// The row menu, whose destructive entry reads in red.
class RowMenu : public QMenu {
public:
    using QMenu::QMenu;

protected:
    // The entry is recognised by the "destructive" property that _rowMenu() sets on its action.
    // All three text roles are changed, so the red does not depend on which of them the style
    // draws with.
    void initStyleOption(QStyleOptionMenuItem *option, const QAction *action) const override
    {
        QMenu::initStyleOption(option, action);
        if (action->property("destructive").toBool())
            for (QPalette::ColorRole role : {QPalette::Text, QPalette::ButtonText, QPalette::WindowText})
                option->palette.setColor(role, QColor(kiv::detail::alertRed));
    }
};

// Style sheet rules that test a dynamic property are not applied again when the property changes;
// polishing the widget anew makes them take effect.
void restyle(QWidget *widget)
{
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

} // namespace

namespace kiv::detail {

// Under the button and left-aligned with it where there is room; else turned to stay inside the
// window: right-aligned with the button near the right edge, above it near the bottom edge.
QPoint rowMenuPosition(const QRect &anchor, const QSize &size, const QRect &window)
{
    // right() and bottom() of a QRect are the last pixels inside it, hence the + 1. Take a window
    // of 400 by 800 at 0,0, a 40 by 40 button at 355,700 and a menu of 160 by 100: the start is
    // 355,740, x turns to 395 - 160 = 235 and y to 700 - 100 = 600.
    QPoint at(anchor.left(), anchor.bottom() + 1);
    if (at.x() + size.width() > window.right() + 1)
        at.setX(anchor.right() + 1 - size.width());
    if (at.y() + size.height() > window.bottom() + 1)
        at.setY(anchor.top() - size.height());
    // A menu larger than the window is held at its left or top edge. The inner max keeps the upper
    // bound from falling below the lower one, which std::clamp does not allow.
    at.setX(std::clamp(at.x(), window.left(), std::max(window.left(), window.right() + 1 - size.width())));
    at.setY(std::clamp(at.y(), window.top(), std::max(window.top(), window.bottom() + 1 - size.height())));
    return at;
}

} // namespace kiv::detail

KivDriveTab::KivDriveTab(QWidget *parent)
    : QWidget(parent), m_model(new KivDriveListModel(this)), m_delegate(new KivDriveRowDelegate(this)),
      m_list(new KivDriveListView(this))
{
    setObjectName(QStringLiteral("driveTab"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 0);
    layout->setSpacing(8);
    layout->addWidget(_buildDriveHeaderStrip());
    layout->addWidget(_buildBreadcrumb());

    m_list->setModel(m_model);
    m_list->setItemDelegate(m_delegate);
    m_delegate->setFolderLabel(S::of(this).get(QStringLiteral("kivFolderLabel")));
    // Row numbers hold just for the listing shown, so the row is turned into its item before the
    // signal leaves the tab.
    connect(m_list, &KivDriveListView::openRequested, this,
            [this](int row) { Q_EMIT openRequested(m_model->item(row)); });
    connect(m_list, &KivDriveListView::menuRequested, this, &KivDriveTab::_rowMenu);
    connect(m_list, &KivDriveListView::refreshRequested, this, &KivDriveTab::refreshRequested);

    auto *progressBox = new QWidget(this);
    auto *progressLayout = new QVBoxLayout(progressBox);
    progressLayout->addWidget(new ProgressMark(36, progressBox), 0, Qt::AlignCenter);
    m_progress = progressBox;

    m_content = new QStackedWidget(this);
    m_content->addWidget(m_list);
    m_content->addWidget(m_progress);
    m_content->addWidget(_buildEmptyDrive());
    layout->addWidget(m_content, 1);
    // A default view gives every part a defined state before the first real one. It has to come
    // last, because showView() uses the labels, the bar, the crumbs and all three pages.
    showView(KivDriveTabView());
}

QWidget *KivDriveTab::_buildDriveHeaderStrip()
{
    auto *strip = new QFrame(this);
    strip->setProperty("card", true);
    strip->setObjectName(QStringLiteral("driveHeaderStrip"));
    auto *layout = new QVBoxLayout(strip);
    layout->setContentsMargins(14, 10, 14, 12);
    layout->setSpacing(8);

    auto *first = new QHBoxLayout();
    m_siteSymbol = new QLabel(strip);
    m_siteSymbol->setFixedSize(20, 20);
    m_siteName = new ElidedLabel(strip);
    m_siteName->setObjectName(QStringLiteral("siteName"));
    m_siteName->setProperty("role", "siteName");
    m_visitSite = new QPushButton(S::of(this).get(QStringLiteral("kivVisitSite")), strip);
    m_visitSite->setObjectName(QStringLiteral("visitSite"));
    m_visitSite->setProperty("variant", "text");
    m_visitSite->setProperty("compact", true);
    m_visitSite->setCursor(Qt::PointingHandCursor);
    connect(m_visitSite, &QPushButton::clicked, this, &KivDriveTab::visitSiteRequested);
    first->addWidget(m_siteSymbol);
    first->addSpacing(6);
    first->addWidget(m_siteName, 1);
    first->addWidget(m_visitSite);
    layout->addLayout(first);

    auto *second = new QHBoxLayout();
    second->setSpacing(10);
    m_usageBar = new KivUsageBar(strip);
    // No parent is passed for the two labels; the strip adopts them once the layout holding them
    // is added to its own.
    m_usageText = plainLabel(QStringLiteral("caption"), false);
    m_usageText->setObjectName(QStringLiteral("usageText"));
    m_planLabel = plainLabel(QStringLiteral("planBadge"), false);
    m_planLabel->setObjectName(QStringLiteral("planName"));
    second->addWidget(m_usageBar, 1);
    second->addWidget(m_usageText);
    second->addWidget(m_planLabel);
    layout->addLayout(second);
    return strip;
}

QWidget *KivDriveTab::_buildBreadcrumb()
{
    auto *row = new QWidget(this);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    // The scroll area lets a long path run past the tab's width without forcing the tab wider, and
    // its fixed height keeps the list below from shifting as the crumbs change.
    m_crumbScroll = new QScrollArea(row);
    m_crumbScroll->setObjectName(QStringLiteral("breadcrumb"));
    m_crumbScroll->setFrameShape(QFrame::NoFrame);
    m_crumbScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_crumbScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_crumbScroll->setWidgetResizable(true);
    m_crumbScroll->setFixedHeight(34);
    // Made without a parent because setWidget() below gives it to the scroll area.
    m_crumbRow = new QWidget();
    m_crumbRow->setObjectName(QStringLiteral("crumbRow"));
    m_crumbLayout = new QHBoxLayout(m_crumbRow);
    m_crumbLayout->setContentsMargins(0, 0, 0, 0);
    m_crumbLayout->setSpacing(2);
    m_crumbScroll->setWidget(m_crumbRow);
    AppScrollBehavior::apply(m_crumbScroll);
    m_count = new QLabel(row);
    m_count->setObjectName(QStringLiteral("itemCount"));
    m_count->setProperty("role", "caption");
    layout->addWidget(m_crumbScroll, 1);
    layout->addWidget(m_count);
    return row;
}

QWidget *KivDriveTab::_buildEmptyDrive()
{
    m_empty = new QWidget(this);
    m_empty->setObjectName(QStringLiteral("emptyDrive"));
    auto *layout = new QVBoxLayout(m_empty);
    // Spare height is shared 1 to 2 with the stretch at the end, so of 300 free pixels 100 go
    // above the message and 200 below.
    layout->addStretch(1);
    auto *circle = new QLabel(m_empty);
    circle->setObjectName(QStringLiteral("emptyCircle"));
    circle->setFixedSize(88, 88);
    circle->setAlignment(Qt::AlignCenter);
    circle->setPixmap(Symbols::pixmap(Symbol::folder, LumenoTheme::current().colors.primary, 40,
                                      circle->devicePixelRatioF()));
    layout->addWidget(circle, 0, Qt::AlignHCenter);
    layout->addSpacing(12);
    m_emptyTitle = new QLabel(S::of(this).get(QStringLiteral("kivNoFiles")), m_empty);
    m_emptyTitle->setProperty("role", "subtitle");
    m_emptyTitle->setAlignment(Qt::AlignCenter);
    m_emptyHint = new QLabel(S::of(this).get(QStringLiteral("kivEmptyFolderHint")), m_empty);
    m_emptyHint->setProperty("role", "caption");
    m_emptyHint->setAlignment(Qt::AlignCenter);
    m_emptyHint->setWordWrap(true);
    layout->addWidget(m_emptyTitle);
    layout->addWidget(m_emptyHint);
    layout->addStretch(2);
    return m_empty;
}

void KivDriveTab::setItems(const QList<WebDAVItem> &items, bool sameFolder)
{
    // Read before the model is reset, since the reset drops the current index that the place is
    // taken from.
    const KivDriveListView::Place place = m_list->place();
    m_model->setItems(items);
    if (sameFolder)
        m_list->restorePlace(place);
    else
        m_list->startAtTop();
}

// The home crumb comes first, then one button for each folder of the path; the chevrons between
// them are not included.
QList<QPushButton *> KivDriveTab::crumbs() const
{
    return m_crumbs;
}

void KivDriveTab::_rebuildCrumbs(const QString &path)
{
    // An unchanged path keeps its buttons and the breadcrumb's scroll position when showView() is
    // called for other reasons. The check for an empty list lets the first call build the home
    // crumb even if its path equals the one stored at the start.
    if (path == m_crumbPath && !m_crumbs.isEmpty())
        return;
    m_crumbPath = path;
    // takeAt() hands over the layout item but not the widget in it, so both are deleted. For the
    // closing stretch widget() is null, and deleting that does nothing.
    while (QLayoutItem *item = m_crumbLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_crumbs.clear();
    const ColorScheme &colors = LumenoTheme::current().colors;
    const QStringList segments = kiv::detail::pathSegments(path);
    auto addCrumb = [this](const QString &label, int index, bool isLast) {
        auto *crumb = new QPushButton(buttonText(label), m_crumbRow);
        crumb->setProperty("role", "crumb");
        crumb->setProperty("current", isLast);
        // The last crumb is the folder already shown, so it is disabled and gets no click handler.
        crumb->setEnabled(!isLast);
        crumb->setFlat(true);
        crumb->setCursor(isLast ? Qt::ArrowCursor : Qt::PointingHandCursor);
        if (!isLast)
            connect(crumb, &QPushButton::clicked, this, [this, index] { Q_EMIT crumbRequested(index); });
        m_crumbLayout->addWidget(crumb);
        m_crumbs.append(crumb);
    };
    // For a path with the folders "docs" and "img", home gets index -1, "docs" 0 and "img" 1, the
    // numbering crumbTarget() takes. At the root, home itself is the last crumb.
    addCrumb(S::of(this).get(QStringLiteral("kivHomeBreadcrumb")), -1, segments.isEmpty());
    for (int i = 0; i < segments.size(); ++i) {
        m_crumbLayout->addWidget(Symbols::label(Symbol::chevronRight, colors.outline, 14, m_crumbRow));
        addCrumb(segments[i], i, i == segments.size() - 1);
    }
    m_crumbLayout->addStretch(1);
    // A deep folder keeps its own name in view.
    QTimer::singleShot(0, m_crumbScroll, [scroll = m_crumbScroll, last = QPointer<QPushButton>(m_crumbs.last())] {
        // The new buttons have no final geometry until the event loop has run, so the scrolling is
        // postponed. Another rebuild may delete the button before that, which empties the
        // QPointer, and with the scroll area as context the call is dropped if that area is gone.
        if (last)
            scroll->ensureWidgetVisible(last, 0, 0);
    });
}

void KivDriveTab::showView(const KivDriveTabView &view)
{
    const ColorScheme &colors = LumenoTheme::current().colors;
    const S s = S::of(this);
    m_siteSymbol->setPixmap(Symbols::pixmap(view.holdsIndex ? Symbol::globe : Symbol::cloud, colors.primary, 20,
                                            m_siteSymbol->devicePixelRatioF()));
    m_siteName->setText(view.siteName);
    m_visitSite->setVisible(view.holdsIndex);

    // 85 of 100 units give 0.85 and warn, while exactly 80 do not. At 120 of 100 the bar stops at
    // 1, but the text beside it still shows the full used amount.
    const double ratio = kiv::detail::usageRatio(view.usedBytes, view.limitBytes);
    const bool warn = kiv::detail::usageWarns(ratio);
    m_usageBar->setUsage(ratio, warn);
    m_usageText->setText(kiv::detail::_formatBytes(view.usedBytes) + QStringLiteral(" / ")
                         + kiv::detail::_formatBytes(view.limitBytes));
    m_planLabel->setText(view.planName.toUpper());
    // A property never set reads as false, so the label is polished again just when the warning
    // starts or ends, not at every update.
    if (m_planLabel->property("warn").toBool() != warn) {
        m_planLabel->setProperty("warn", warn);
        restyle(m_planLabel);
    }

    _rebuildCrumbs(view.currentPath);
    // While a listing loads, the count of the folder before it would name the wrong folder.
    m_count->setVisible(!view.loading);
    m_count->setText(view.itemCount == 1 ? s.get(QStringLiteral("kivItemsCountOne"))
                                         : s.get(QStringLiteral("kivItemsCount")).replace(QStringLiteral("%1"),
                                                                                         QString::number(view.itemCount)));
    // Loading is tested first, so a folder whose entries are not there yet shows progress and not
    // the message that it is empty.
    if (view.loading)
        m_content->setCurrentWidget(m_progress);
    else if (view.itemCount == 0)
        m_content->setCurrentWidget(m_empty);
    else
        m_content->setCurrentWidget(m_list);
}

void KivDriveTab::_rowMenu(int row, const QRect &anchor)
{
    // Copied, because popup() returns at once and the rows may be replaced while the menu is open.
    // The handlers hold the copy, so the entry picked still applies to the file the menu was
    // opened for.
    const WebDAVItem item = m_model->item(row);
    const S s = S::of(this);
    auto *menu = new RowMenu(this);
    menu->setObjectName(QStringLiteral("rowMenu"));
    // A new menu is made for each request; without this they would pile up as children of the tab
    // until it is destroyed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const ColorScheme &colors = LumenoTheme::current().colors;
    QAction *open = menu->addAction(Symbols::icon(Symbol::eye, colors.onSurface, 18), s.get(QStringLiteral("kivOpen")));
    open->setData(QStringLiteral("open"));
    QAction *remove = menu->addAction(Symbols::icon(Symbol::trash, QColor(kiv::detail::alertRed), 18), s.get(QStringLiteral("kivDelete")));
    remove->setData(QStringLiteral("delete"));
    remove->setProperty("destructive", true);
    connect(open, &QAction::triggered, this, [this, item] { Q_EMIT openRequested(item); });
    connect(remove, &QAction::triggered, this, [this, item] { Q_EMIT deleteRequested(item); });
    // The style affects the menu's size, so it is applied before sizeHint() is used to choose the
    // position.
    menu->ensurePolished();
    // The window's rectangle is converted to global coordinates, the ones `anchor` and popup()
    // use.
    menu->popup(kiv::detail::rowMenuPosition(anchor, menu->sizeHint(), QRect(window()->mapToGlobal(QPoint(0, 0)), window()->size())));
}
