#pragma once
#include "app_export.h"

#include <QCborMap>
#include <QCborValue>
#include <QList>
#include <QString>
#include <optional>

// The home feed's reply as other editions show it. Every reader falls back to a default for a
// missing, null or unusable value; none of them raises.

struct KIV_APP_EXPORT HomeFeedPage {
    QString name;
    qint64 id = 0;
    std::optional<QString> photo;
    std::optional<QString> link;
    QString initial = QStringLiteral("?");
    bool followed = false;

    static HomeFeedPage fromJson(const QCborMap &json);
    bool operator==(const HomeFeedPage &) const = default;
};

struct KIV_APP_EXPORT HomeFeedSell {
    qint64 id = 0;
    QString table = QStringLiteral("products");
    QString title;
    QString price;
    QString currency;
    std::optional<QString> photo;
    std::optional<QString> link;

    static HomeFeedSell fromJson(const QCborMap &json);
    bool operator==(const HomeFeedSell &) const = default;
};

struct KIV_APP_EXPORT HomeFeedItem {
    QString id;
    QString uniqueKey;
    QString kind;
    QString title;
    QString excerpt;
    std::optional<QString> photo;
    std::optional<QString> photoSmall;
    std::optional<QString> videoLink;
    std::optional<QString> link;
    bool isStory = false;
    bool isVideo = false;
    std::optional<qint64> agoDays;
    QString dateLabel;
    std::optional<HomeFeedPage> page;
    QList<HomeFeedSell> sells;

    static HomeFeedItem fromJson(const QCborMap &json);
    bool operator==(const HomeFeedItem &) const = default;
};

struct KIV_APP_EXPORT HomeFeedResponse {
    QList<HomeFeedItem> items;
    QString tab = QStringLiteral("foryou"); // the tab the backend served
    bool hasMore = false;

    // A default response is the empty one that every failed fetch gives.
    static HomeFeedResponse fromJson(const QCborMap &json);
    bool operator==(const HomeFeedResponse &) const = default;
};

namespace detail {
// A link or picture address: none for null, and for a text that is empty, "null" or "false"
// once trimmed.
KIV_APP_EXPORT std::optional<QString> _cleanUrl(const QCborValue &value);
}
