#include "models/profile.h"

#include "build_settings_values.h"
#include "utils/json_text.h"

namespace {

std::optional<QString> textOf(const QCborValue &value)
{
    if (JsonText::isAbsent(value))
        return std::nullopt;
    return JsonText::textForm(value);
}

// A photo path on the older API host becomes a full URL there.
std::optional<QString> absolutePhoto(const QCborValue &value)
{
    const std::optional<QString> text = textOf(value);
    if (!text || text->isEmpty())
        return std::nullopt;
    if (text->startsWith(QLatin1String("http://")) || text->startsWith(QLatin1String("https://")))
        return text;
    const QString host = BuildSettings::current().legacyApiHost;
    return text->startsWith(u'/') ? host + *text : host + u'/' + *text;
}

std::optional<qint64> wholeOf(const QCborValue &value)
{
    if (JsonText::isAbsent(value))
        return std::nullopt;
    return JsonText::wholeNumberOf(value);
}

std::optional<double> balanceOf(const QCborValue &value)
{
    if (JsonText::isAbsent(value))
        return 0.0;
    if (value.isInteger())
        return double(value.toInteger());
    if (value.isDouble())
        return value.toDouble();
    return JsonText::parseRealNumber(JsonText::textForm(value));
}

QCborValue orNull(const std::optional<QString> &text)
{
    return text ? QCborValue(*text) : QCborValue(QCborValue::Null);
}

QCborValue orNull(const std::optional<qint64> &number)
{
    return number ? QCborValue(*number) : QCborValue(QCborValue::Null);
}

} // namespace

Profile Profile::fromJson(const QCborMap &json)
{
    const auto member = [&json](const char *key) { return json.value(QLatin1String(key)); };
    const auto isTrue = [&member](const char *key) { return member(key).isTrue(); };

    Profile profile;
    profile.username = textOf(member("username"));
    profile.name = textOf(member("name"));
    profile.surname = textOf(member("surname"));
    profile.address = textOf(member("address"));
    profile.telephone = textOf(member("telephone"));
    profile.zip = textOf(member("zip"));
    profile.locale = textOf(member("locale"));
    profile.currency = textOf(member("currency"));
    profile.email = textOf(member("email"));
    profile.city = textOf(member("city"));
    profile.photo = absolutePhoto(member("photo"));
    profile.gender = textOf(member("gender"));
    profile.twitter = textOf(member("twitter"));
    profile.skype = textOf(member("skype"));
    profile.wallet = textOf(member("wallet"));
    profile.age = wholeOf(member("age"));
    profile.currencyCode = textOf(member("currency_code"));
    profile.affiliationLink = textOf(member("affiliation_link"));
    profile.uid = wholeOf(member("uid"));
    profile.result = textOf(member("result"));
    profile.redirect = textOf(member("redirect"));
    profile.isLumenoPayActivated = isTrue("isLumenoPayActivated");
    profile.isLumenoPayRewardsClaimed = isTrue("isLumenoPayRewardsClaimed");
    profile.isFollowingRewardsClaimed = isTrue("isFollowingRewardsClaimed");
    profile.isProfileRewardsClaimed = isTrue("isProfileRewardsClaimed");
    const QCborValue followed = member("followedPages");
    profile.followedPages = followed.isInteger() ? followed.toInteger() : 0;
    profile.balance = balanceOf(member("balance"));
    return profile;
}

QCborMap Profile::toJson() const
{
    QCborMap json;
    const auto put = [&json](const char *key, const QCborValue &value) { json.insert(QLatin1String(key), value); };
    put("username", orNull(username));
    put("name", orNull(name));
    put("surname", orNull(surname));
    put("address", orNull(address));
    put("telephone", orNull(telephone));
    put("zip", orNull(zip));
    put("locale", orNull(locale));
    put("currency", orNull(currency));
    put("email", orNull(email));
    put("city", orNull(city));
    put("photo", orNull(photo));
    put("gender", orNull(gender));
    put("twitter", orNull(twitter));
    put("skype", orNull(skype));
    put("age", orNull(age));
    put("currency_code", orNull(currencyCode));
    put("affiliation_link", orNull(affiliationLink));
    put("uid", orNull(uid));
    put("result", orNull(result));
    put("redirect", orNull(redirect));
    put("isLumenoPayActivated", isLumenoPayActivated);
    put("isLumenoPayRewardsClaimed", isLumenoPayRewardsClaimed);
    put("isFollowingRewardsClaimed", isFollowingRewardsClaimed);
    put("isProfileRewardsClaimed", isProfileRewardsClaimed);
    put("followedPages", followedPages);
    put("balance", balance ? QCborValue(*balance) : QCborValue(QCborValue::Null));
    put("wallet", orNull(wallet));
    return json;
}
