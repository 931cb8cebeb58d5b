#pragma once
#include "app_export.h"

#include <QCoroTask>
#include <QDialog>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// A modal alert: a centred title and text, optional content (a text field through
// adaptiveDialogContent), and a row of actions (adaptiveDialogAction) split by hairlines.
// Closing it any other way (Escape, the window's close button) finishes it with Rejected.
class KIV_APP_EXPORT AdaptiveAlertDialog : public QDialog {
    Q_OBJECT
public:
    explicit AdaptiveAlertDialog(const QString &title, QWidget *parent = nullptr);

    void setMessage(const QString &message);
    void addContent(QWidget *content);
    // Adds an action; the dialog takes the button.
    QPushButton *addAction(QPushButton *action);

    QString title() const;
    QString message() const;
    QList<QPushButton *> actions() const { return m_actions; }

    // Opens `dialog` window-modal and completes with the code it finished with (Rejected when
    // it is destroyed first). The dialog is deleted afterwards.
    static QCoro::Task<int> ask(AdaptiveAlertDialog *dialog);

    // A yes/no question: true only through the confirming action.
    static QCoro::Task<bool> confirm(QWidget *parent, QString title, QString message, QString cancelLabel,
                                     QString confirmLabel, bool destructive = false);

    // The scrolling part above the actions: title, text and content.
    QScrollArea *bodyArea() const { return m_scroll; }

    void setVisible(bool visible) override;

protected:
    bool event(QEvent *event) override;

private:
    // Height from the content at the dialog's width, within the window it covers.
    void fitToContent();
    int availableHeight() const;

    QVBoxLayout *m_body;
    QLabel *m_title;
    QLabel *m_message;
    QHBoxLayout *m_actionRow;
    QList<QPushButton *> m_actions;
    QScrollArea *m_scroll = nullptr;
};
