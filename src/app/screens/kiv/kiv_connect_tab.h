#pragma once
#include "app_export.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

class ElidedLabel;
class ProgressMark;
class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;

// The dashboard's connect tab: hands the connected site to an AI coding agent (the drive's
// endpoint, folder, user name and token, the agent prompt, the platform's rules), renews the
// token and moves the site between the free sub-domains. It reads WebDAVService afresh
// whenever it builds and rebuilds after its own operations.
class KIV_APP_EXPORT KivConnectTab : public QWidget {
    Q_OBJECT
public:
    explicit KivConnectTab(QWidget *parent = nullptr);

    // The token shows "•" as long as the token, but at least 8 and at most 32 of them.
    static QString maskedToken(const QString &token);
    // The free sub-domain suffix that `address` ends with ("." then the suffix), or empty.
    static QString freeSuffixOf(const QString &address);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Field {
        QString labelKey;
        bool secret = false;
        ElidedLabel *value = nullptr;
        QToolButton *eye = nullptr;
        QToolButton *copy = nullptr;
    };

    QWidget *_header();
    QWidget *_chatEntry();
    QWidget *_siteAddressCard();
    QWidget *_credentialsCard();
    QWidget *_promptCard();
    QWidget *_rulesCard();
    QWidget *_field(const QString &labelKey, bool secret = false);
    void _build();
    void _startFreshState();
    void _placeSpinner();

    QString _username() const;
    QString _token() const;
    QString _remotePath() const;
    QString _label() const;
    QString _host() const;

    void _copy(const QString &text, const QString &label);
    void _copyPrompt();
    QCoro::Task<> _visitSite();
    QCoro::Task<> _rotate();
    QCoro::Task<> _changeSubdomain(QString ext);
    QCoro::Task<> _openChat();

    // The state: three flags, all false whenever the tab is selected anew.
    bool showToken = false;
    bool rotating = false;
    bool moving = false;
    // Outcomes of operations begun under an older state change nothing of the present one.
    int m_stateGeneration = 0;
    bool m_freshOnNextShow = false;

    QLabel *m_subtitle = nullptr;
    QLabel *m_address = nullptr;
    QPushButton *m_visitSite = nullptr;
    QWidget *m_freeSubdomain = nullptr;
    QList<QPushButton *> m_chips;
    QProgressBar *m_movingBar = nullptr;
    QLabel *m_customDomainNote = nullptr;
    QList<Field> m_fields;
    QPushButton *m_newToken = nullptr;
    ProgressMark *m_newTokenSpinner = nullptr;
    QPushButton *m_copyInstructions = nullptr;
};
