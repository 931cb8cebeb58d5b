#pragma once
#include "app_export.h"

#include <QLabel>

// A one-line plain-text label that cuts its text with an ellipsis when it is too narrow;
// text() keeps the whole text.
class KIV_APP_EXPORT ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget *parent = nullptr);
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};
