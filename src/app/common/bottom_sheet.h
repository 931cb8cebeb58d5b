#pragma once
#include "app_export.h"

#include <QCoroTask>
#include <optional>
#include <QPointer>
#include <QWidget>

class QFrame;
class QPropertyAnimation;

// A modal sheet that rises from the bottom of the window over a dimmed scrim. A click on the
// scrim, Escape or a downward drag of the sheet closes it, as does dismiss(). It opens with the
// focus on its first Tab stop; Tab goes round its own, and Return presses the focused button.
class KIV_APP_EXPORT BottomSheet : public QWidget {
    Q_OBJECT
public:
    // The sheet takes `content` and covers the window of `context`.
    BottomSheet(QWidget *content, QWidget *context);

    // Shows the sheet and completes once it has closed (the sheet is deleted afterwards).
    static QCoro::Task<> showAndWait(BottomSheet *sheet);

    QFrame *panel() const { return m_panel; }
    bool isClosing() const { return m_closing; }

public Q_SLOTS:
    void dismiss();

Q_SIGNALS:
    void dismissed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void place();
    QRect restingGeometry() const;
    // The sheet's own Tab stops, in focus order: the keyboard stays in the sheet while it is open.
    QList<QWidget *> tabStops() const;

    QFrame *m_panel;
    QPointer<QWidget> m_previousFocus;
    QPropertyAnimation *m_animation;
    bool m_closing = false;
    std::optional<int> m_dragStartY;
};
