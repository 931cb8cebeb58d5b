/*
 * Checks how a Profile is read from JSON and written back. JSON text goes through read() into
 * Profile::fromJson, while the photo cases build the map by hand so that a key can be null or left
 * out. Photo paths are resolved against legacyApiHost in the shared BuildSettings, so init() sets
 * a known host before each case and cleanup() puts the compiled settings back. The last test sends
 * a profile through toJson() and back twice to show that the form settles.
 */
#include <build_settings_values.h>
#include <models/profile.h>
#include <utils/json_text.h>

#include <QTest>

namespace {

// The types are mixed on purpose: age and balance are numbers sent as text, two flags are 1 and
// "true" instead of booleans, and zip and telephone are numbers where the profile holds text.
const QByteArray kLenient = R"({"age":"34","uid":42,"followedPages":"5","balance":"12,5",)"
                            R"("isFollowingRewardsClaimed":1,"isProfileRewardsClaimed":"true",)"
                            R"("isLumenoPayActivated":true,"zip":20100,"telephone":4.0})";
const QByteArray kStored = R"({"username":"ann","email":"ann@example.com","photo":"/a.png","age":"34",)"
                           R"("currency_code":"EUR","affiliation_link":"https://x/r","balance":"12,5",)"
                           R"("followedPages":2,"isLumenoPayRewardsClaimed":true,"wallet":0.5})";

Profile read(const QByteArray &json)
{
    return Profile::fromJson(JsonText::parse(json).toMap());
}
} // namespace

class TestProfile : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { BuildSettings::current().legacyApiHost = QStringLiteral("https://old.example"); }
    void cleanup() { BuildSettings::current() = BuildSettings::compiled(); }

    void photo_data()
    {
        QTest::addColumn<QCborValue>("stored"); // undefined: the key is missing
        QTest::addColumn<QString>("photo");     // empty: no photo
        QTest::newRow("path with slash") << QCborValue("/img/a.png") << "https://old.example/img/a.png";
        // The host and the path are joined by exactly one slash, whether or not the stored path
        // starts with one.
        QTest::newRow("path without slash") << QCborValue("img/a.png") << "https://old.example/img/a.png";
        QTest::newRow("https URL") << QCborValue("https://cdn.example/a.png") << "https://cdn.example/a.png";
        QTest::newRow("http URL") << QCborValue("http://cdn.example/a.png") << "http://cdn.example/a.png";
        QTest::newRow("empty") << QCborValue("") << "";
        QTest::newRow("null") << QCborValue(QCborValue::Null) << "";
        QTest::newRow("missing") << QCborValue() << "";
    }

    void photo()
    {
        QFETCH(QCborValue, stored);
        QFETCH(QString, photo);
        QCborMap json;
        if (!stored.isUndefined())
            json.insert(QLatin1String("photo"), stored);
        QCOMPARE(Profile::fromJson(json).photo, photo.isEmpty() ? std::nullopt : std::optional<QString>(photo));
    }

    void lenientNumbersAndFlags()
    {
        const Profile p = read(kLenient);
        QCOMPARE(p.age, std::optional<qint64>(34));
        QCOMPARE(p.uid, std::optional<qint64>(42));
        // The text "5" is not converted here and gives 0, although age accepts "34" as text. The
        // balance "12,5" fails on its decimal comma and leaves no value.
        QCOMPARE(p.followedPages, qint64(0));
        QCOMPARE(p.balance, std::optional<double>());
        QVERIFY(!p.isFollowingRewardsClaimed);
        QVERIFY(!p.isProfileRewardsClaimed);
        QVERIFY(p.isLumenoPayActivated);
        QCOMPARE(p.zip, std::optional<QString>("20100"));
        QCOMPARE(p.telephone, std::optional<QString>("4.0"));

        const Profile q = read(R"({"age":"34 years","uid":42.0,"followedPages":3,"balance":7})");
        QCOMPARE(q.age, std::optional<qint64>());
        // A real is refused for an integer field even when it is whole, so 42.0 gives no uid.
        QCOMPARE(q.uid, std::optional<qint64>());
        QCOMPARE(q.followedPages, qint64(3));
        QCOMPARE(q.balance, std::optional<double>(7.0));
        // A missing balance reads as 0.0, unlike unreadable text, which gives no value.
        QCOMPARE(read("{}").balance, std::optional<double>(0.0));
        QCOMPARE(read(R"({"balance":"12.5"})").balance, std::optional<double>(12.5));
    }

    // A balance that failed to read is stored as null and comes back as 0.
    void storedFormReadsBack()
    {
        const Profile p = read(kStored);
        const QCborMap json = p.toJson();
        const QStringList expectedKeys{"username", "name", "surname", "address", "telephone", "zip", "locale",
                                       "currency", "email", "city", "photo", "gender", "twitter", "skype", "age",
                                       "currency_code", "affiliation_link", "uid", "result", "redirect",
                                       "isLumenoPayActivated", "isLumenoPayRewardsClaimed",
                                       "isFollowingRewardsClaimed", "isProfileRewardsClaimed", "followedPages",
                                       "balance", "wallet"};
        QStringList keys;
        for (const auto &[key, value] : json)
            keys.append(key.toString());
        // QCborMap keeps insertion order, so this pins the order in which toJson() writes and also
        // that keys without a value in the input, such as name, are still written.
        QCOMPARE(keys, expectedKeys);
        QVERIFY(json.value(QLatin1String("balance")).isNull());
        QVERIFY(json.value(QLatin1String("age")).isInteger());

        const Profile back = read(JsonText::serialize(json));
        Profile expected = p;
        expected.balance = 0.0;
        QCOMPARE(back, expected);
        // The photo was written as a full URL, so reading it again must not put the host in front
        // a second time.
        QCOMPARE(back.photo, std::optional<QString>("https://old.example/a.png"));
        QCOMPARE(back.wallet, std::optional<QString>("0.5"));
        QCOMPARE(read(JsonText::serialize(back.toJson())), back);
    }
};

QTEST_APPLESS_MAIN(TestProfile)
#include "test_profile.moc"
