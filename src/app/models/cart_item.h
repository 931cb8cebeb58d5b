#pragma once
#include "app_export.h"

#include <QCborMap>
#include <QList>
#include <QString>
#include <optional>

// One line of the local cart that other editions fill. Read leniently: every text field is
// the text form of its JSON value, the price stays a text exactly as received.
struct KIV_APP_EXPORT CartItem {
    QString id;
    QString type = QStringLiteral("products");
    QString title;
    QString price = QStringLiteral("0.00");
    QString currency = QStringLiteral("$");
    std::optional<QString> photo;
    std::optional<QString> pageName;
    qint64 quantity = 1;
    QString pageLogo;
    std::optional<QString> pageId;

    static CartItem fromJson(const QCborMap &json);
    // All ten keys, absent fields as null.
    QCborMap toJson() const;

    // The JSON text of the items' array ("[]" for none).
    static QString encodeList(const QList<CartItem> &items);
    // No text or an empty one gives no items; JSON that is not an array gives none; elements
    // that are not objects and items without an id are dropped. Text that is not JSON raises
    // JsonText::JsonParseError.
    static QList<CartItem> decodeList(const std::optional<QString> &text);

    bool operator==(const CartItem &) const = default;
};
