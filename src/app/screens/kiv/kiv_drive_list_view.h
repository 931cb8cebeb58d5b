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

    // Where the user is in the list: how far it is scrolled and which row is current.
    struct Place {
        int scroll = 0;
        QString currentName;
        int currentRow = -1;
    };
    Place place() const;
    // After new rows of the same folder: the same scroll position, and the same current row by
    // name, else the row now at its position.
    void restorePlace(const Place &place);
    // After the rows of another folder: the first row current, scrolled to the top.
    void startAtTop();

Q_SIGNALS:
    void openRequested(int row);
    // `anchor` is the row's menu button, in global coordinates.
    void menuRequested(int row, const QRect &anchor);
    // The list was pulled down past its top far enough and let go.
    void refreshRequested();

protected:
    void updateGeometries() override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    void setCurrentRowQuietly(int row);

    QPersistentModelIndex m_pressed;
    qreal m_pull = 0;
};
