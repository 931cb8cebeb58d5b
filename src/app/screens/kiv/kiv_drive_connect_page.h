#pragma once
#include "app_export.h"

#include <QWidget>

// The site picker; stands in until its own branch lands.
class KIV_APP_EXPORT KivDriveConnectPage : public QWidget {
    Q_OBJECT
public:
    explicit KivDriveConnectPage(QWidget *parent = nullptr);
};
