#pragma once
#include "app_export.h"

#include <QListView>

// The drive tab's list: one painted row per entry, never a widget per row. A tap on a row
// opens it, a tap on its menu button asks for the menu; Return opens the current row; pulling
// the list down past its top asks for a reload.
class KIV_APP_EXPORT KivDriveListView : public QListView {
    Q_OBJECT
public:
    // Blank space after the last row, so the floating add button never covers it.
    static constexpr int bottomMargin = 92;
    // How far the list must be pulled down past its top to reload.
    static constexpr int pullToRefreshDistance = 64;

    explicit KivDriveListView(QWidget *parent = nullptr);

Q_SIGNALS:
    void openRequested(int row);
    void menuRequested(int row, const QPoint &globalPos);
    // The list was pulled down past its top far enough and let go.
    void refreshRequested();

protected:
    void updateGeometries() override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    QPersistentModelIndex m_pressed;
    qreal m_pull = 0;
};
