#pragma once
#include "app_export.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QPlainTextEdit;
class QPropertyAnimation;
class QScrollArea;
class QStackedLayout;
class QToolButton;
class QVBoxLayout;
struct KivChatResponse;

// The site assistant: the user describes a change to the connected site, each message goes to
// the backend with the conversation before it, and the reply shows the proposed file changes.
// A preview: nothing is written to the drive. The conversation lives as long as the screen.
class KIV_APP_EXPORT KivChatPage : public QWidget {
    Q_OBJECT
public:
    explicit KivChatPage(QWidget *parent = nullptr);
    ~KivChatPage() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Msg;

    QWidget *_appBar();
    QWidget *_inputBar();
    QWidget *_empty();
    QWidget *_bubble(const Msg &message);
    QWidget *_thinking();
    void _fitBubble(QWidget *bubble);
    QCoro::Task<> _send();
    void _append(std::unique_ptr<Msg> message);
    void _showBusy();
    void _toBottom();
    void _fitInput();
    QString _s(const QString &key) const;
    QString _lang() const;

    QPlainTextEdit *_input = nullptr;
    QScrollArea *_scroll = nullptr;
    std::vector<std::unique_ptr<Msg>> _messages;
    bool _busy = false;
    std::optional<qint64> _usedToday;
    std::optional<qint64> _dailyLimit;

    QLabel *m_usage = nullptr;
    QStackedLayout *m_body = nullptr;
    QWidget *m_emptyState = nullptr;
    QVBoxLayout *m_list = nullptr;
    QWidget *m_thinkingRow = nullptr;
    QToolButton *m_sendButton = nullptr;
    QList<QPointer<QWidget>> m_bubbles;
    QPointer<QPropertyAnimation> m_scrollAnimation;
};
