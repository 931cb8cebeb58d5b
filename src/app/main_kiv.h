#pragma once
#include "app_export.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

class QStackedLayout;

// The edition's home view for a signed-in user, made once and shown again after every sign-in.
// Each time it is put on a navigation stack it starts afresh: it restores the saved drive
// connection, then shows a new site picker.
class KIV_APP_EXPORT KivMainContainer : public QWidget {
    Q_OBJECT
public:
    explicit KivMainContainer(QWidget *parent = nullptr);

    // The state of the present appearance: a progress page, then the picker.
    QWidget *content() const { return m_state; }
    bool isReady() const { return m_ready; }

protected:
    bool event(QEvent *event) override;

private:
    void _appear();
    void _leave();
    QCoro::Task<> _restoreDrive();

    QStackedLayout *m_layout;
    QPointer<QWidget> m_state;
    bool m_ready = false;
};

namespace kiv {
// The library's entry point: fixes the edition, sets up launch at login, runs bootstrap.
KIV_APP_EXPORT QCoro::Task<> main();
}

// What the engine calls when it has loaded the library.
extern "C" KIV_APP_EXPORT void kiv_app_entry();
// What the engine calls on its loading thread, beside the entry point. Early, while the window
// first shows: only what takes no lock the window's show needs (the system's font set-up).
// Once the window is on the screen: what the first screens need that does not need the UI
// thread (the typefaces, the Facebook mark's outline, the texts, the sign-in pictures).
extern "C" KIV_APP_EXPORT void kiv_app_prepare_early();
extern "C" KIV_APP_EXPORT void kiv_app_prepare();
