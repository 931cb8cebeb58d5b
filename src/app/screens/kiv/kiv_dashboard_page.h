#pragma once
#include "app_export.h"

#include <QWidget>

// STUB: stands for the file dashboard until its own branch brings it.
class KIV_APP_EXPORT KivDashboardPage : public QWidget {
    Q_OBJECT
public:
    explicit KivDashboardPage(int initialTab = 0, QWidget *parent = nullptr);
};
