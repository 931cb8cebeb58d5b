#pragma once
#include "app_export.h"

#include "models/profile.h"

#include <QCoroTask>
#include <QObject>
#include <optional>

// The last profile the backend gave, kept under "user_profile_data" so that the next start
// shows it before the network answers. Tells its listeners (`changed`) after every change.
class KIV_APP_EXPORT ProfileStore : public QObject {
    Q_OBJECT
public:
    static ProfileStore &instance();

    const std::optional<Profile> &profile() const { return m_profile; }

    // Loads the stored profile. A damaged one is reported on the console and ignored; a
    // failing preferences store reaches the caller.
    QCoro::Task<> init();
    // Readers see the new profile at once; listeners hear of it once it is stored.
    QCoro::Task<> setProfile(Profile profile);
    QCoro::Task<> clear();

    void resetForTest() { m_profile.reset(); }

Q_SIGNALS:
    void changed();

private:
    std::optional<Profile> m_profile;
};
