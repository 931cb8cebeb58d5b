#pragma once
#include "app_export.h"

#include <QObject>

// An observable integer: listeners hear of a new value only when it differs from the old one.
class KIV_APP_EXPORT IntNotifier : public QObject {
    Q_OBJECT
public:
    explicit IntNotifier(qint64 value = 0, QObject *parent = nullptr) : QObject(parent), m_value(value) {}

    qint64 value() const { return m_value; }
    void setValue(qint64 value)
    {
        if (value == m_value)
            return;
        m_value = value;
        Q_EMIT valueChanged(value);
    }

Q_SIGNALS:
    void valueChanged(qint64 value);

private:
    qint64 m_value;
};
