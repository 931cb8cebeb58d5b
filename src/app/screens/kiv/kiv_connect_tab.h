#pragma once
#include "app_export.h"

#include <QWidget>

// The connect tab; stands in until its own branch lands.
class KIV_APP_EXPORT KivConnectTab : public QWidget {
    Q_OBJECT
public:
    explicit KivConnectTab(QWidget *parent = nullptr);
};
