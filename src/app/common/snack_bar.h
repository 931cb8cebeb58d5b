#pragma once
#include "app_export.h"

#include <QColor>
#include <QFrame>
#include <QTimer>
#include <chrono>
#include <optional>

class QLabel;

// A short message floating at the bottom of its host widget, above everything else there.
// It follows the host's size and removes itself when its time is up.
class KIV_APP_EXPORT SnackBar : public QFrame {
    Q_OBJECT
public:
    SnackBar(const QString &message, std::optional<QColor> background, std::chrono::milliseconds duration,
             QWidget *host);
    ~SnackBar() override;

    // The bar that `host` shows now, if any.
    static SnackBar *shownOn(const QWidget *host);

    QString message() const;
    std::optional<QColor> background() const { return m_background; }
    std::chrono::milliseconds duration() const { return m_duration; }
    std::chrono::milliseconds remainingTime() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();

    QLabel *m_label;
    QTimer m_timer;
    std::optional<QColor> m_background;
    std::chrono::milliseconds m_duration;
};
