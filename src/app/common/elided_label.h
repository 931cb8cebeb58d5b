#pragma once
#include "app_export.h"

#include <QLabel>

// One line of plain text cut with an ellipsis where it does not fit; text() keeps it whole.
class KIV_APP_EXPORT ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget *parent = nullptr);
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};
