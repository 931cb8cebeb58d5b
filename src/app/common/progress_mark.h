#pragma once
#include "app_export.h"

#include <QColor>
#include <QTimer>
#include <QWidget>

// An indeterminate progress mark: an arc that turns while the mark is shown.
class KIV_APP_EXPORT ProgressMark : public QWidget {
    Q_OBJECT
public:
    explicit ProgressMark(int diameter, QWidget *parent = nullptr);
    void setColor(const QColor &color);
    QSize sizeHint() const override { return {m_diameter, m_diameter}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int m_diameter;
    int m_angle = 0;
    QColor m_color;
    QTimer m_timer;
};
