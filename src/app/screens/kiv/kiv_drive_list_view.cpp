#include "screens/kiv/kiv_drive_list_view.h"

#include "common/app_scroll_behavior.h"
#include "screens/kiv/kiv_drive_row_delegate.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>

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
