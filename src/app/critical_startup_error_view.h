#pragma once
#include "app_export.h"

#include <QWidget>

// Shown in place of the root view when start-up fails outside its guards: the error, in red,
// and no way out but quitting.
class KIV_APP_EXPORT CriticalStartupErrorView : public QWidget {
    Q_OBJECT
public:
    explicit CriticalStartupErrorView(const QString &error, QWidget *parent = nullptr);
    QString text() const;

private:
    class QLabel *m_label;
};
