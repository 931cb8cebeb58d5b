#pragma once
#include "app_export.h"

#include "models/shipping.h"

#include <QCborMap>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// One site of the signed-in account (a "page" in the backend's words). The backend names the
// same fact under different keys depending on the endpoint and the age of the data, so
// fromJson reads each field from a list of alternative keys; toJson writes each field under
// the key fromJson reads first, so a stored page reads back unchanged.
//
// A value: fromJson builds it and nothing changes it afterwards. A default Page is what
// fromJson gives for an empty object.
struct KIV_APP_EXPORT Page {
    QString id;
    QString title = QStringLiteral("No Name");
    std::optional<QString> photo;
    std::optional<QString> cover;
    std::optional<QString> content;
    std::optional<QString> city;
    qint64 rating = 0;
    std::optional<QString> domain;
    std::optional<QStringList> staff;
    std::optional<QString> address;
    std::optional<QString> phone;
    std::optional<QString> zip;
    std::optional<QString> country;
    std::optional<double> shippingCost;
    std::optional<QString> shippingTime;
    QList<ShippingTable> shippingTables;
    std::optional<QString> defaultShippingTableId;
    std::optional<QString> brandKey;
    std::optional<QString> pageType;
    std::optional<QString> pack;
    std::optional<bool> stripeConnected;
    std::optional<QString> callerRole;
    std::optional<QString> locale;

    // Raises std::invalid_argument only when "staff" holds something other than null or an
    // array of texts; every other unusable value falls back.
    static Page fromJson(const QCborMap &json);
    // All 23 keys, always present; absent fields as null.
    QCborMap toJson() const;

    bool operator==(const Page &) const = default;
};
