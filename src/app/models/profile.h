#pragma once
#include "app_export.h"

#include <QCborMap>
#include <QString>
#include <optional>

// The account's profile as the older API reports it. fromJson reads leniently (numbers
// where texts are expected, texts where numbers are); toJson writes every key, absent values
// as null, so a stored profile reads back unchanged.
struct KIV_APP_EXPORT Profile {
    std::optional<QString> username;
    std::optional<QString> name;
    std::optional<QString> surname;
    std::optional<QString> address;
    std::optional<QString> telephone;
    std::optional<QString> zip;
    std::optional<QString> locale;
    std::optional<QString> currency;
    std::optional<QString> email;
    std::optional<QString> city;
    std::optional<QString> photo; // always absolute
    std::optional<QString> gender;
    std::optional<QString> twitter;
    std::optional<QString> skype;
    std::optional<QString> wallet;
    std::optional<qint64> age;
    std::optional<QString> currencyCode;
    std::optional<QString> affiliationLink;
    std::optional<qint64> uid;
    std::optional<QString> result;
    std::optional<QString> redirect;
    bool isLumenoPayActivated = false;
    bool isLumenoPayRewardsClaimed = false;
    bool isFollowingRewardsClaimed = false;
    bool isProfileRewardsClaimed = false;
    qint64 followedPages = 0;
    std::optional<double> balance;

    static Profile fromJson(const QCborMap &json);
    QCborMap toJson() const;

    bool operator==(const Profile &) const = default;
};
