#pragma once
#include "app_export.h"

#include <QCoroTask>
#include <QWidget>

// The edition's home view for a signed-in user: restores the saved drive connection, then
// shows the site picker.
class KIV_APP_EXPORT KivMainContainer : public QWidget {
    Q_OBJECT
public:
    explicit KivMainContainer(QWidget *parent = nullptr);
};

namespace kiv {
// The library's entry point: fixes the edition, sets up launch at login, runs bootstrap.
KIV_APP_EXPORT QCoro::Task<> main();
}

// What the engine calls when it has loaded the library.
extern "C" KIV_APP_EXPORT void kiv_app_entry();
