#pragma once
#include "app_export.h"

#include "models/page.h"

#include <QFrame>

class ElidedLabel;
class IconBadge;
class ProgressMark;
class QLabel;
class QPushButton;
class QToolButton;

// How a site card looks at a rebuild of the picker.
struct KivSiteCardLook {
    bool mounted = false;
    bool mounting = false;     // its mount runs, is restored or waits its turn: a progress mark in place of the control
    bool opening = false;      // its drive is opening in the app: only a progress mark, taps ignored
    bool mountRefused = false; // a logout runs: no mount may be asked for
};

// One site of the picker: badge, title, domain, and at the end the mount control and a chevron.
class KIV_APP_EXPORT KivSiteCard : public QFrame {
    Q_OBJECT
public:
    explicit KivSiteCard(Page site, QWidget *parent = nullptr);

    const Page &site() const { return m_site; }
    // The domain with surrounding white space removed; empty when the site has none.
    QString trimmedDomain() const;
    const KivSiteCardLook &look() const { return m_look; }
    void setLook(const KivSiteCardLook &look, const QString &mountLabel, const QString &mountedTooltip,
                 const QString &noDomainText);

    QPushButton *mountButton() const { return m_mountButton; }
    QToolButton *mountedButton() const { return m_mountedButton; }
    ProgressMark *progressMark() const { return m_progress; }
    IconBadge *badge() const { return m_badge; }

Q_SIGNALS:
    void tapped();
    void mountPressed();
    void mountedPressed();
    // Up (-1) or Down (+1) on a focused card.
    void focusStep(int step);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    Page m_site;
    KivSiteCardLook m_look;
    IconBadge *m_badge;
    ElidedLabel *m_title;
    ElidedLabel *m_domain;
    QPushButton *m_mountButton;
    QToolButton *m_mountedButton;
    ProgressMark *m_progress;
    QLabel *m_chevron;
    bool m_pressed = false;
};
