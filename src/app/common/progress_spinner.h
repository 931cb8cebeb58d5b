#pragma once
#include "app_export.h"

#include <QTimer>
#include <QWidget>

// A small turning arc that marks work in progress, in the palette's highlight colour.
class KIV_APP_EXPORT ProgressSpinner : public QWidget {
    Q_OBJECT
public:
    explicit ProgressSpinner(int diameter = 16, qreal strokeWidth = 2, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QTimer m_timer;
    int m_angle = 0;
    qreal m_stroke;
};
