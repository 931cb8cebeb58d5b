#pragma once
#include "app_export.h"

#include <QString>
#include <QWidget>
#include <functional>

class QPushButton;

// The content of the mounted-site sheet: the site with its "Mounted" chip and five actions.
// Texts come in already translated; the title and domain are shown as plain text.
class KIV_APP_EXPORT KivMountedSiteSheet : public QWidget {
    Q_OBJECT
public:
    enum class Action { copyAgentPrompt, openFolder, exploreInApp, copyLocalPath, unmount };

    KivMountedSiteSheet(const QString &title, const QString &domain, std::function<QString(const QString &)> text,
                        QWidget *parent = nullptr);

    QPushButton *button(Action action) const;
    // Unmounting waits while another mount operation runs.
    void setUnmountHeldBack(bool heldBack);
    // Opening in the app waits while another site opens.
    void setExploreHeldBack(bool heldBack);

Q_SIGNALS:
    void chosen(KivMountedSiteSheet::Action action);

private:
    QPushButton *m_buttons[5];
};
