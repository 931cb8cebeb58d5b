#pragma once
#include "app_export.h"

#include <QColor>
#include <QTimer>
#include <QWidget>
#include <optional>

// A spinning progress mark; it turns only while it is visible.
class KIV_APP_EXPORT Spinner : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(int size = 36, QWidget *parent = nullptr);
    // The arc's colour; the theme's primary colour when none is set.
    void setColor(const QColor &color) { m_color = color; }

    QSize sizeHint() const override { return QSize(m_size, m_size); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int m_size;
    int m_angle = 0;
    std::optional<QColor> m_color;
    QTimer m_timer;
};
