#pragma once
#include "app_export.h"

#include <QLabel>

// A one-line label for outside text: always plain text, cut with an ellipsis when it does not
// fit. text() keeps the whole text.
class KIV_APP_EXPORT ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget *parent = nullptr);

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};
