/*
 * Maps the account's profile between JSON and a value struct, one key per field and without
 * alternative spellings. Most fields pass through as optional texts, so an absent one stays
 * distinct from an empty one and is written as null. The photo, the balance, the flags and the
 * followed-page count have rules of their own. fromJson and toJson list the keys separately, so a
 * new field has to be added to both.
 */
#include "models/profile.h"

#include "build_settings_values.h"
#include "utils/json_text.h"

namespace {

// A photo path on the older API host becomes a full URL there.
std::optional<QString> absolutePhoto(const QCborValue &value)
{
    // Absent and empty both mean no photo; without the empty check, an empty text would become the
    // bare host followed by a slash.
    const std::optional<QString> text = JsonText::optionalTextForm(value);
    if (!text || text->isEmpty())
        return std::nullopt;
    // A full address passes unchanged, so one that was resolved earlier does not get the host put
    // in front again. The comparison is case-sensitive.
    if (text->startsWith(QLatin1String("http://")) || text->startsWith(QLatin1String("https://")))
        return text;
    const QString host = BuildSettings::current().legacyApiHost;
    // Both "/a.png" and "a.png" become the host followed by "/a.png". The join relies on the
    // configured host having no slash at its end, or the result would contain two.
    return text->startsWith(u'/') ? host + *text : host + u'/' + *text;
}

// Absence and failure differ: no balance or a null one counts as 0.0, while a text that is not a
// number gives no value. Numbers are taken directly, and a text such as "12.50" is parsed to 12.5.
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

} // namespace

Profile Profile::fromJson(const QCborMap &json)
{
    const auto member = [&json](const char *key) { return json.value(QLatin1String(key)); };
    // A flag is set by a JSON true alone; a missing key, the number 1 and the text "true" leave it
    // false.
    const auto isTrue = [&member](const char *key) { return member(key).isTrue(); };

    Profile profile;
    profile.username = JsonText::optionalTextForm(member("username"));
    profile.name = JsonText::optionalTextForm(member("name"));
    profile.surname = JsonText::optionalTextForm(member("surname"));
    profile.address = JsonText::optionalTextForm(member("address"));
    profile.telephone = JsonText::optionalTextForm(member("telephone"));
    profile.zip = JsonText::optionalTextForm(member("zip"));
    profile.locale = JsonText::optionalTextForm(member("locale"));
    profile.currency = JsonText::optionalTextForm(member("currency"));
    profile.email = JsonText::optionalTextForm(member("email"));
    profile.city = JsonText::optionalTextForm(member("city"));
    profile.photo = absolutePhoto(member("photo"));
    profile.gender = JsonText::optionalTextForm(member("gender"));
    profile.twitter = JsonText::optionalTextForm(member("twitter"));
    profile.skype = JsonText::optionalTextForm(member("skype"));
    profile.wallet = JsonText::optionalTextForm(member("wallet"));
    // The age and the uid stay optional, so a value that cannot be read is not confused with 0.
    profile.age = JsonText::wholeNumberOf(member("age"));
    profile.currencyCode = JsonText::optionalTextForm(member("currency_code"));
    profile.affiliationLink = JsonText::optionalTextForm(member("affiliation_link"));
    profile.uid = JsonText::wholeNumberOf(member("uid"));
    profile.result = JsonText::optionalTextForm(member("result"));
    profile.redirect = JsonText::optionalTextForm(member("redirect"));
    profile.isLumenoPayActivated = isTrue("isLumenoPayActivated");
    profile.isLumenoPayRewardsClaimed = isTrue("isLumenoPayRewardsClaimed");
    profile.isFollowingRewardsClaimed = isTrue("isFollowingRewardsClaimed");
    profile.isProfileRewardsClaimed = isTrue("isProfileRewardsClaimed");
    const QCborValue followed = member("followedPages");
    // The value has to be a JSON integer: 12 is taken as it is, while the text "12" gives 0.
    profile.followedPages = followed.isInteger() ? followed.toInteger() : 0;
    profile.balance = balanceOf(member("balance"));
    return profile;
}

QCborMap Profile::toJson() const
{
    QCborMap json;
    // Taking a QCborValue lets texts, flags and numbers share one helper while each keeps its JSON
    // type. The reader depends on that, since it accepts flags as booleans and followedPages as an
    // integer, not as texts.
    const auto put = [&json](const char *key, const QCborValue &value) { json.insert(QLatin1String(key), value); };
    put("username", JsonText::orNull(username));
    put("name", JsonText::orNull(name));
    put("surname", JsonText::orNull(surname));
    put("address", JsonText::orNull(address));
    put("telephone", JsonText::orNull(telephone));
    put("zip", JsonText::orNull(zip));
    put("locale", JsonText::orNull(locale));
    put("currency", JsonText::orNull(currency));
    put("email", JsonText::orNull(email));
    put("city", JsonText::orNull(city));
    // Writes the address as resolved by absolutePhoto, not the path that was received.
    put("photo", JsonText::orNull(photo));
    put("gender", JsonText::orNull(gender));
    put("twitter", JsonText::orNull(twitter));
    put("skype", JsonText::orNull(skype));
    put("age", JsonText::orNull(age));
    put("currency_code", JsonText::orNull(currencyCode));
    put("affiliation_link", JsonText::orNull(affiliationLink));
    put("uid", JsonText::orNull(uid));
    put("result", JsonText::orNull(result));
    put("redirect", JsonText::orNull(redirect));
    put("isLumenoPayActivated", isLumenoPayActivated);
    put("isLumenoPayRewardsClaimed", isLumenoPayRewardsClaimed);
    put("isFollowingRewardsClaimed", isFollowingRewardsClaimed);
    put("isProfileRewardsClaimed", isProfileRewardsClaimed);
    put("followedPages", followedPages);
    // Tests whether a balance is held, not its amount, so 0.0 is written as a number and not as
    // null.
    put("balance", balance ? QCborValue(*balance) : QCborValue(QCborValue::Null));
    put("wallet", JsonText::orNull(wallet));
    return json;
}
