#pragma once
#include "app_export.h"

#include <QCoroTask>
#include <QDialog>
#include <QPixmap>

// A modal panel centred over a dimmed picture of its window.
// A tap on the dimmed area closes it when it is dismissible; Escape closes it likewise.
class KIV_APP_EXPORT ScrimDialog : public QDialog {
    Q_OBJECT
public:
    // `context` is any widget of the window to cover.
    explicit ScrimDialog(QWidget *context);

    // The panel's content; the dialog takes it. The panel is `maxSize` within the window; content
    // taller than that scrolls.
    void setContent(QWidget *content, QSize maxSize);
    QWidget *panel() const { return m_panel; }
    void setDismissible(bool dismissible) { m_dismissible = dismissible; }
    bool isDismissible() const { return m_dismissible; }

    // Opens `dialog` and completes with the code it finished with (Rejected when it is
    // destroyed first). The dialog is deleted afterwards.
    static QCoro::Task<int> ask(ScrimDialog *dialog);

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void cover();
    void placePanel();

    QWidget *m_window;
    QPixmap m_backdrop;
    QWidget *m_panel;
    QSize m_maxSize;
    bool m_dismissible = true;
};
