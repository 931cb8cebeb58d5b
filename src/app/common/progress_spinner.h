#pragma once
#include "app_export.h"

#include <QColor>
#include <QTimer>
#include <QWidget>

// An indeterminate progress mark: an arc that turns while the spinner is shown.
class KIV_APP_EXPORT ProgressSpinner : public QWidget {
    Q_OBJECT
public:
    ProgressSpinner(const QColor &color, int diameter, QWidget *parent = nullptr);
    void setColor(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QColor m_color;
    QTimer m_timer;
    int m_angle = 0;
};
