#pragma once
#include "app_export.h"

#include <QColor>
#include <QString>
#include <QWidget>
#include <functional>

class QPushButton;

// A centred block for an empty or failed view: an icon, a bold title, a smaller pale body and
// one outlined button. Title and body are plain text.
class KIV_APP_EXPORT MessageBlock : public QWidget {
    Q_OBJECT
public:
    MessageBlock(const QString &iconResource, const QColor &iconColor, const QString &title, const QString &body, const QString &buttonLabel,
                 std::function<void()> onPressed, QWidget *parent = nullptr);
    QPushButton *button() const { return m_button; }

private:
    QPushButton *m_button;
};
