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
    QListView::updateGeometries();
    QScrollBar *bar = verticalScrollBar();
    if (model() && model()->rowCount() > 0)
        bar->setRange(bar->minimum(), bar->maximum() + bottomMargin);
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
