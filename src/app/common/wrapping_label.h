#pragma once
#include "app_export.h"

#include <QLabel>

class QTextLayout;

// A plain-text label that wraps at spaces only and breaks a word (a file or site name) only where
// it is wider than a line, filling the line first. Its height follows its width.
class KIV_APP_EXPORT WrappingLabel : public QLabel {
    Q_OBJECT
public:
    explicit WrappingLabel(QWidget *parent = nullptr);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The lines the text is broken into at this width (the label's own width, margins included).
    QStringList lines(int width) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // Lays the text out at `width` (the text's own width, inside the margins); gives its height.
    int layOut(QTextLayout &layout, int width) const;
};

namespace detail {
// The text as laid out: the characters of each word joined so that only spaces offer a break.
KIV_APP_EXPORT QString joinWords(const QString &text);
} // namespace detail
