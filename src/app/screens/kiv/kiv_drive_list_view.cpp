/*
 * Adds taps, a row menu, Return and pull-to-reload to a list view, and carries the user's position
 * over a change of rows. A press stores its row and the release compares against it, so a tap
 * counts when both fall on the same row. Positions are saved with place() before the model gets
 * new rows and put back with restorePlace() after. The scroll range is worked out here from the
 * fixed row height, and both ways of repositioning refresh it before they set the scroll bar.
 */
#include "screens/kiv/kiv_drive_list_view.h"

#include "common/app_scroll_behavior.h"
#include "screens/kiv/kiv_drive_row_delegate.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QScrollEvent>
#include <QScroller>
#include <algorithm>

KivDriveListView::KivDriveListView(QWidget *parent) : QListView(parent)
{
    setObjectName(QStringLiteral("driveList"));
    setUniformItemSizes(true);
    // Scroll values are pixels, which the range in updateGeometries() and the saved Place::scroll
    // rely on.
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

KivDriveListView::Place KivDriveListView::place() const
{
    Place place;
    place.scroll = verticalScrollBar()->value();
    const QModelIndex current = currentIndex();
    if (current.isValid()) {
        place.currentRow = current.row();
        place.currentName = current.data(Qt::DisplayRole).toString();
    }
    return place;
}

// Needs a model in which `row` exists; both callers check for at least one row first.
void KivDriveListView::setCurrentRowQuietly(int row)
{
    // Making a row current would otherwise scroll it into view.
    const bool scrolls = hasAutoScroll();
    setAutoScroll(false);
    selectionModel()->setCurrentIndex(model()->index(row, 0), QItemSelectionModel::ClearAndSelect);
    setAutoScroll(scrolls);
}

void KivDriveListView::restorePlace(const Place &place)
{
    const int rows = model() ? model()->rowCount() : 0;
    // The scroll range follows the new rows before the old position is put back.
    executeDelayedItemsLayout();
    updateGeometries();
    if (rows > 0) {
        int row = -1;
        if (!place.currentName.isEmpty())
            for (int i = 0; i < rows && row < 0; ++i)
                if (model()->index(i, 0).data(Qt::DisplayRole).toString() == place.currentName)
                    row = i;
        // The named row is gone: if row 7 of 8 was deleted, 7 is clamped to 6, the new last row.
        // With no current row before, -1 becomes 0.
        if (row < 0)
            row = std::clamp(place.currentRow, 0, rows - 1);
        setCurrentRowQuietly(row);
    }
    // The bar clamps the value to its range, so a list that became shorter ends up at its bottom.
    verticalScrollBar()->setValue(place.scroll);
}

void KivDriveListView::startAtTop()
{
    executeDelayedItemsLayout();
    updateGeometries();
    if (model() && model()->rowCount() > 0)
        setCurrentRowQuietly(0);
    verticalScrollBar()->setValue(0);
}

void KivDriveListView::focusInEvent(QFocusEvent *event)
{
    QListView::focusInEvent(event);
    // The current row is marked only while the list has the keyboard.
    viewport()->update();
}

void KivDriveListView::focusOutEvent(QFocusEvent *event)
{
    QListView::focusOutEvent(event);
    viewport()->update();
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
    // Ten rows take 10 * 64 + 92 = 732 pixels; in a viewport 500 high the range is 0 to 232. An
    // empty list gets no margin and so cannot scroll.
    const int content = rows > 0 ? rows * KivDriveRowDelegate::rowHeight + bottomMargin : 0;
    const int maximum = std::max(0, content - viewport()->height());
    bar->setRange(0, maximum);
    bar->setPageStep(viewport()->height());
    const Qt::ScrollBarPolicy policy = maximum > 0 ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
    // Setting the policy lays out the area again and can lead back here, so it is set just when it
    // differs.
    if (verticalScrollBarPolicy() != policy)
        setVerticalScrollBarPolicy(policy);
}

void KivDriveListView::mousePressEvent(QMouseEvent *event)
{
    // The index is persistent, so a model reset between press and release makes it invalid and the
    // release is no tap on whatever row took its place.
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
    // Folders and read-only files have no menu, so a tap on that same spot opens them.
    if (KivDriveRowDelegate::hasMenu(index) && menu.contains(event->position().toPoint()))
        Q_EMIT menuRequested(index.row(), QRect(viewport()->mapToGlobal(menu.topLeft()), menu.size()));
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
    // The overshoot has sprung back by the time scrolling finishes, so the largest pull is
    // remembered on the way: a pull of 80 pixels passes the 64 needed, one of 50 does not. It is
    // cleared at the end of every scroll, so short pulls do not add up.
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
