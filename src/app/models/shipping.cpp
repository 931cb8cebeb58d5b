/*
 * Converts shipping tables and their zones between CBOR maps and plain structs, taking loose input
 * and writing one fixed form. listFromRaw turns an array, or a text that decodes to one, into
 * tables; ShippingTable::fromJson reads each table map and hands its zone maps to
 * ShippingZone::fromJson. Both toJson methods write snake_case keys, while reading also accepts
 * camelCase for three of them. A value that was read in camelCase is therefore written back in
 * snake_case.
 */
#include "models/shipping.h"

#include "utils/json_text.h"

#include <QCborArray>

namespace {

// The first of two keys whose value is present and not null (the second when the first is
// missing or null).
QCborValue eitherKey(const QCborMap &json, const QString &key, const QString &fallback)
{
    const QCborValue value = json.value(key);
    return JsonText::isAbsent(value) ? json.value(fallback) : value;
}

// Absent values and texts other than the three below give false; case and surrounding spaces do
// not matter, so " Yes " is true.
bool _asBool(const QCborValue &value)
{
    if (value.isBool())
        return value.toBool();
    if (JsonText::isAbsent(value))
        return false;
    const QString text = JsonText::textForm(value).trimmed().toLower();
    return text == QLatin1String("1") || text == QLatin1String("true") || text == QLatin1String("yes");
}

std::optional<double> _asDouble(const QCborValue &value)
{
    if (JsonText::isAbsent(value))
        return std::nullopt;
    if (value.isInteger())
        return double(value.toInteger());
    if (value.isDouble())
        return value.toDouble();
    // A decimal comma is accepted: "4,90" goes to the parser as "4.90".
    const QString text = JsonText::textForm(value).trimmed().replace(u',', u'.');
    if (text.isEmpty())
        return std::nullopt;
    return JsonText::parseRealNumber(text);
}

} // namespace

ShippingZone ShippingZone::fromJson(const QCborMap &json)
{
    ShippingZone zone;
    const QCborValue countries = json.value(QStringLiteral("countries"));
    if (countries.isArray()) {
        for (const QCborValue &country : countries.toArray()) {
            if (JsonText::isAbsent(country))
                continue;
            // Codes are kept in one form, so " de " becomes "DE"; blank entries are dropped.
            const QString code = JsonText::textForm(country).trimmed().toUpper();
            if (!code.isEmpty())
                zone.countries.append(code);
        }
    }
    zone.catchAll = _asBool(eitherKey(json, QStringLiteral("catch_all"), QStringLiteral("catchAll")));
    // A missing flat price becomes 0 and is written back as 0, whereas freeOver stays empty when
    // it is absent.
    zone.flat = _asDouble(json.value(QStringLiteral("flat"))).value_or(0.0);
    zone.freeOver = _asDouble(eitherKey(json, QStringLiteral("free_over"), QStringLiteral("freeOver")));
    return zone;
}

QCborMap ShippingZone::toJson() const
{
    QCborMap json;
    json.insert(QStringLiteral("countries"), QCborArray::fromStringList(countries));
    json.insert(QStringLiteral("catch_all"), catchAll);
    json.insert(QStringLiteral("flat"), flat);
    // Leaving the key out keeps "no free-over amount" apart from an amount of 0.
    if (freeOver)
        json.insert(QStringLiteral("free_over"), *freeOver);
    return json;
}

ShippingTable ShippingTable::fromJson(const QCborMap &json)
{
    ShippingTable table;
    const auto textOf = [&json](const QString &key, const QString &fallback) {
        const QCborValue value = json.value(key);
        return JsonText::isAbsent(value) ? fallback : JsonText::textForm(value);
    };
    table.id = textOf(QStringLiteral("id"), QString());
    table.name = textOf(QStringLiteral("name"), QString());
    // EUR stands in only for a missing or null currency; "usd" is stored as "USD".
    table.currency = textOf(QStringLiteral("currency"), QStringLiteral("EUR")).toUpper();
    table.isDefault = _asBool(eitherKey(json, QStringLiteral("is_default"), QStringLiteral("isDefault")));
    const QCborValue zones = json.value(QStringLiteral("zones"));
    if (zones.isArray()) {
        for (const QCborValue &zone : zones.toArray()) {
            // Elements that are not maps are skipped, so the list can be shorter than the array.
            if (zone.isMap())
                table.zones.append(ShippingZone::fromJson(zone.toMap()));
        }
    }
    return table;
}

QCborMap ShippingTable::toJson() const
{
    QCborArray zoneList;
    for (const ShippingZone &zone : zones)
        zoneList.append(zone.toJson());
    QCborMap json;
    json.insert(QStringLiteral("id"), id);
    json.insert(QStringLiteral("name"), name);
    json.insert(QStringLiteral("currency"), currency);
    json.insert(QStringLiteral("is_default"), isDefault);
    json.insert(QStringLiteral("zones"), zoneList);
    return json;
}

QList<ShippingTable> ShippingTable::listFromRaw(const QCborValue &raw)
{
    QCborValue value = raw;
    if (value.isString()) {
        const QString text = value.toString().trimmed();
        // These texts all mean "no tables" and return before the JSON parser is called.
        if (text.isEmpty() || text == QLatin1String("false") || text == QLatin1String("null")
            || text == QLatin1String("[]"))
            return {};
        const std::optional<QCborValue> decoded = JsonText::tryParse(text.toUtf8());
        if (!decoded)
            return {};
        // From here a decoded text takes the same path as an array passed directly. It is decoded
        // only once, so a JSON text inside a JSON text gives an empty list.
        value = *decoded;
    }
    QList<ShippingTable> tables;
    if (!value.isArray())
        return tables;
    for (const QCborValue &element : value.toArray()) {
        if (element.isMap())
            tables.append(ShippingTable::fromJson(element.toMap()));
    }
    return tables;
}
