#pragma once
#include "app_export.h"

#include <QCoroTask>
#include <QWidget>

class AuthBackdrop;
class BusyButton;
class QLineEdit;
class QScrollArea;
class QToolButton;

// Creates an account from an e-mail address, a user name and a password; on success the
// edition's home view takes this screen's place, with the welcome screen left beneath.
class KIV_APP_EXPORT SignUpPage : public QWidget {
    Q_OBJECT
public:
    explicit SignUpPage(QWidget *parent = nullptr);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QCoro::Task<> _signUp();
    QWidget *_buildSignUpField(QLineEdit *holder, const QString &hint, int icon, bool isPassword = false);

    QLineEdit *emailController;
    QLineEdit *usernameController;
    QLineEdit *passwordController;
    // The creation request is running.
    bool loading = false;

    AuthBackdrop *m_backdrop;
    QScrollArea *m_scroll;
    QToolButton *m_close;
    BusyButton *m_create;
};
