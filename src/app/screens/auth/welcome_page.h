#pragma once
#include "app_export.h"

#include "screens/auth/auth_flow.h"
#include "services/login_provider.h"

#include <QCoroTask>
#include <QWidget>

class AuthBackdrop;
class FrostedCard;
class ProgressMark;
class QFrame;
class QGraphicsOpacityEffect;
class QPushButton;
class QScrollArea;

// The first screen of a signed-out start: a frosted card over the backdrop with the ways on
// (the sign-in screen, the sign-up screen, a Google, Facebook or Apple sign-in).
class KIV_APP_EXPORT WelcomePage : public QWidget {
    Q_OBJECT
public:
    explicit WelcomePage(QWidget *parent = nullptr);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QCoro::Task<> _loginSocial(LoginProvider provider);
    QPushButton *_buildSocialSquareButton(const QString &provider, QWidget *mark, LoginProvider action);
    void setLoading(bool value);
    void openSignUp();

    // A social sign-in started here is running.
    bool loading = false;
    AuthFlow::BrowserSignIns m_browserSignIns;

    AuthBackdrop *m_backdrop;
    ProgressMark *m_spinner;
    QFrame *m_spinnerDisc; // keeps a dark primary colour visible over the dark backdrop
    QScrollArea *m_scroll;
    FrostedCard *m_card;
    QGraphicsOpacityEffect *m_cardOpacity;
    QPushButton *m_signIn;
};
