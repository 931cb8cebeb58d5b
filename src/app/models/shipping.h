#pragma once
#include "app_export.h"

#include <QCborMap>
#include <QCborValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// How a site charges for shipping. Nothing in this edition computes a price from these; they
// are read leniently and written back so that page data survives a round trip unchanged.
// Reading never fails: unusable values fall back to defaults.

// One zone of a shipping table: the countries it covers, a flat price and an optional
// free-over amount.
struct KIV_APP_EXPORT ShippingZone {
    QStringList countries;
    bool catchAll = false;
    double flat = 0.0;
    std::optional<double> freeOver;

    static ShippingZone fromJson(const QCborMap &json);
    // {"countries", "catch_all", "flat"} and "free_over" only when present.
    QCborMap toJson() const;

    bool operator==(const ShippingZone &) const = default;
};

struct KIV_APP_EXPORT ShippingTable {
    QString id;
    QString name;
    QString currency = QStringLiteral("EUR");
    bool isDefault = false;
    QList<ShippingZone> zones;

    static ShippingTable fromJson(const QCborMap &json);
    // {"id", "name", "currency", "is_default", "zones"}.
    QCborMap toJson() const;

    // Tables from an array of objects, or from a text holding such an array in JSON; every
    // other value gives an empty list.
    static QList<ShippingTable> listFromRaw(const QCborValue &raw);

    bool operator==(const ShippingTable &) const = default;
};
