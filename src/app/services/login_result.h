#pragma once

#include <QString>
#include <optional>

// The outcome of every account call. `message` is empty after a successful sign-in and
// "Cancelled" when the user gave up (screens never show that one); `messageKey`, when
// present, is a localisation key shown in place of `message`.
struct LoginResult {
    bool success = false;
    QString message;
    std::optional<QString> messageKey;

    bool operator==(const LoginResult &) const = default;
};
