#pragma once
#include "app_export.h"

#include "services/api_response.h"
#include "services/login_provider.h"
#include "services/login_result.h"

#include <QCoroTask>
#include <QString>
#include <optional>

// What a sign-in passes, by name; each only when the provider needs it:
//   AuthApiService::login(LoginProvider::custom, {.username = name, .password = password});
//   AuthApiService::login(LoginProvider::apple, {.email = mail, .appleToken = token, ...});
// Designated initialisers must follow this order.
struct LoginArguments {
    std::optional<QString> username;
    std::optional<QString> password;
    std::optional<QString> email;
    std::optional<QString> fbAccessToken;
    std::optional<QString> googleToken;
    std::optional<QString> appleToken;
    std::optional<QString> appleAuthCode;
    std::optional<QString> appleNonce; // the SHA-256 digest of the nonce, in hexadecimal
    std::optional<QString> appleFullName;
};

// The account side of the backend: sign-in, sign-up and password recovery. No call raises;
// every outcome, failures included, is a LoginResult. A successful sign-in or sign-up stores
// the session, fetches the profile and lets the push-token sync run.
class KIV_APP_EXPORT AuthApiService {
public:
    static QCoro::Task<LoginResult> login(LoginProvider provider = LoginProvider::custom,
                                          LoginArguments arguments = {});
    // Creates an account ("register" is a reserved word in C++).
    static QCoro::Task<LoginResult> registerUser(QString email, QString password, QString username);
    // The message is the backend's feedback; the reply's status is not looked at.
    static QCoro::Task<LoginResult> recoverPassword(QString email);

    // Shared by login and registerUser: stores the session of an "ok" reply that names a
    // user id and a login key; an "ok" reply without them is a failure that stores nothing.
    static QCoro::Task<LoginResult> _parseLoginResponse(ApiResponse response);
};
