#pragma once
#include "app_export.h"

#include <QListView>

// The drive tab's list: one painted row per entry, never a widget per row. A tap on a row
// opens it, a tap on its menu button asks for the menu; Return opens the current row.
class KIV_APP_EXPORT KivDriveListView : public QListView {
    Q_OBJECT
public:
    // Blank space after the last row, so the floating add button never covers it.
    static constexpr int bottomMargin = 92;

    explicit KivDriveListView(QWidget *parent = nullptr);

Q_SIGNALS:
    void openRequested(int row);
    void menuRequested(int row, const QPoint &globalPos);

protected:
    void updateGeometries() override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QPersistentModelIndex m_pressed;
};
