#include "screens/kiv/kiv_drive_list_view.h"

#include "common/app_scroll_behavior.h"
#include "screens/kiv/kiv_drive_row_delegate.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QScrollEvent>
#include <QScroller>

KivDriveListView::KivDriveListView(QWidget *parent) : QListView(parent)
{
    setObjectName(QStringLiteral("driveList"));
    setUniformItemSizes(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setMouseTracking(true);
    setFrameShape(QFrame::NoFrame);
    viewport()->setAttribute(Qt::WA_Hover);
    verticalScrollBar()->setSingleStep(KivDriveRowDelegate::rowHeight / 2);
    AppScrollBehavior::apply(this);
    // A short folder can be pulled down too, to reload it.
    QScroller *scroller = QScroller::scroller(viewport());
    QScrollerProperties properties = scroller->scrollerProperties();
    properties.setScrollMetric(QScrollerProperties::VerticalOvershootPolicy,
                               QVariant::fromValue(QScrollerProperties::OvershootAlwaysOn));
    scroller->setScrollerProperties(properties);
}

void KivDriveListView::updateGeometries()
{
    // The base range leaves out the blank margin. The bar's visibility follows our range through
    // its policy: left to the ranges, it would be shown and hidden in turn without end.
    QScrollBar *bar = verticalScrollBar();
    {
        const QSignalBlocker quiet(bar);
        QListView::updateGeometries();
    }
    const int rows = model() ? model()->rowCount() : 0;
    const int content = rows > 0 ? rows * KivDriveRowDelegate::rowHeight + bottomMargin : 0;
    const int maximum = std::max(0, content - viewport()->height());
    bar->setRange(0, maximum);
    bar->setPageStep(viewport()->height());
    const Qt::ScrollBarPolicy policy = maximum > 0 ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
    if (verticalScrollBarPolicy() != policy)
        setVerticalScrollBarPolicy(policy);
}

void KivDriveListView::mousePressEvent(QMouseEvent *event)
{
    m_pressed = indexAt(event->position().toPoint());
    QListView::mousePressEvent(event);
}

void KivDriveListView::mouseReleaseEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    const bool tapped = event->button() == Qt::LeftButton && index.isValid() && index == m_pressed;
    m_pressed = QPersistentModelIndex();
    QListView::mouseReleaseEvent(event);
    if (!tapped)
        return;
    const QRect menu = KivDriveRowDelegate::menuButtonRect(visualRect(index));
    if (KivDriveRowDelegate::hasMenu(index) && menu.contains(event->position().toPoint()))
        Q_EMIT menuRequested(index.row(), viewport()->mapToGlobal(menu.bottomLeft()));
    else
        Q_EMIT openRequested(index.row());
}

void KivDriveListView::keyPressEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentIndex().isValid()) {
        Q_EMIT openRequested(currentIndex().row());
        return;
    }
    QListView::keyPressEvent(event);
}

bool KivDriveListView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::Scroll) {
        const auto *scroll = static_cast<QScrollEvent *>(event);
        // Dragged down at the top, the content overshoots upwards of its first row.
        if (scroll->contentPos().y() <= 0 && scroll->overshootDistance().y() < 0)
            m_pull = std::max(m_pull, -scroll->overshootDistance().y());
        if (scroll->scrollState() == QScrollEvent::ScrollFinished) {
            const bool pulled = m_pull >= pullToRefreshDistance;
            m_pull = 0;
            if (pulled)
                Q_EMIT refreshRequested();
        }
    }
    return QListView::viewportEvent(event);
}
