#include "common/plain_label.h"

#include <QLabel>

QLabel *plainLabel(const QString &role, bool wrap)
{
    auto *label = new QLabel();
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wrap);
    if (!role.isEmpty())
        label->setProperty("role", role);
    return label;
}
