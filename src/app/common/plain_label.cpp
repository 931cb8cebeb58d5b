/*
 * Makes labels fixed to plain text, without a parent, and tags them with a property.
 */
#include "common/plain_label.h"

#include <QLabel>

QLabel *plainLabel(const QString &role, bool wrap)
{
    auto *label = new QLabel();
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wrap);
    // pickerLabel passes an empty role, so its labels carry only kivRole.
    if (!role.isEmpty())
        label->setProperty("role", role);
    return label;
}

QLabel *pickerLabel(const QString &text, const QString &kivRole, bool wrap)
{
    QLabel *label = plainLabel(QString(), wrap);
    label->setProperty("kivRole", kivRole);
    label->setText(text);
    return label;
}
