#pragma once

#include "models/page.h"

#include <QString>
#include <optional>

// The stored session as one record; every field may be absent.
struct Session {
    std::optional<QString> accessToken;
    std::optional<QString> email;
    std::optional<QString> loginKey;
    std::optional<QString> photo;
    std::optional<Page> selectedPage;
    std::optional<QString> selectedPageId;
    std::optional<qint64> userId;
};
