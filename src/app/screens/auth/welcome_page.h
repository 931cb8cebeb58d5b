#pragma once
#include "app_export.h"

#include <QWidget>

// The first screen of a signed-out start.
class KIV_APP_EXPORT WelcomePage : public QWidget {
    Q_OBJECT
public:
    explicit WelcomePage(QWidget *parent = nullptr);
};
