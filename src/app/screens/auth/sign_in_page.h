#pragma once
#include "app_export.h"

#include "screens/auth/auth_flow.h"
#include "services/login_provider.h"

#include <QCoroTask>
#include <QList>
#include <QWidget>
#include <utility>

class BusyButton;
class QLineEdit;
class QPushButton;

// Sign-in with user name and password, a new password by e-mail, or a Google, Facebook or
// Apple sign-in. Every successful sign-in leaves the edition's home view alone on the stack.
class KIV_APP_EXPORT SignInPage : public QWidget {
    Q_OBJECT
public:
    explicit SignInPage(QWidget *parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QCoro::Task<> _login();
    QCoro::Task<> _loginSocial(LoginProvider provider);
    void _onLoginSuccess();
    QCoro::Task<> _forgotPassword();
    QWidget *_buildAuthField(QLineEdit *holder, const QString &hint, int icon, bool isPassword = false);
    QPushButton *_buildSocialButton(const QString &provider, const QString &label, LoginProvider action);
    void setLoading(bool value);
    void updateSocialButtons();

    QLineEdit *usernameController;
    QLineEdit *passwordController;
    // A password sign-in, a social sign-in or a recovery request is running.
    bool loading = false;

    BusyButton *m_login;
    QPushButton *m_forgot;
    QList<std::pair<QPushButton *, LoginProvider>> m_socialButtons;
    AuthFlow::BrowserSignIns m_browserSignIns;
};
