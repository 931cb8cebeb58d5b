/*
 * Checks the binary encoding of single values and the method calls and reply envelopes built on
 * it. Round trips show that encoder and decoder agree, while fixed byte strings catch a mistake
 * made alike in both. Malformed input must end in a CodecError. Most values are compared with
 * encodable::sameValue, and the type of a decoded map is checked separately where it matters.
 */
#include <engine/standard_method_codec.h>

#include <QtTest>

class TestStandardCodec : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void roundTrip_data();
    void roundTrip();
    void knownBytes_data();
    void knownBytes();
    void mapWithOtherKeys();
    void envelopes();
    void methodCall();
    void malformed_data();
    void malformed();
};

// The rows cover the value types, nesting, nulls inside containers, and sizes that need a longer
// length prefix.
void TestStandardCodec::roundTrip_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::newRow("null") << QVariant();
    QTest::newRow("true") << QVariant(true);
    QTest::newRow("false") << QVariant(false);
    QTest::newRow("int32") << QVariant::fromValue(qint32(-123456));
    QTest::newRow("int32 max") << QVariant::fromValue(qint32(2147483647));
    // This is -(2^53 + 1), which a double cannot hold: a detour through one would give back
    // -9007199254740992.
    QTest::newRow("int64") << QVariant::fromValue(qlonglong(-9007199254740993LL));
    QTest::newRow("double") << QVariant(3.25);
    // A double without a fraction, the case most easily mistaken for an integer.
    QTest::newRow("double whole") << QVariant(4.0);
    QTest::newRow("empty string") << QVariant(QString());
    // Holds characters of two, three and four UTF-8 bytes, so the encoded length differs from the
    // QString's size.
    QTest::newRow("utf8 string") << QVariant(QStringLiteral("Grüße, 世界 🌍"));
    // 70000 is above 65535, so the length does not fit in two bytes.
    QTest::newRow("long string") << QVariant(QString(70000, u'x'));
    // The length is given explicitly because the data starts with a zero byte, at which a plain C
    // string would end.
    QTest::newRow("bytes") << QVariant(QByteArray("\x00\x01\xff", 3));
    QTest::newRow("list") << QVariant(QVariantList{1, QStringLiteral("a"), QVariant(), 2.5, QVariantList{true}});
    QTest::newRow("map") << QVariant(QVariantMap{{QStringLiteral("a"), 1}, {QStringLiteral("b"), QVariantMap{{QStringLiteral("c"), QVariant()}}}});
    // 300 entries are too many for a one-byte count.
    QVariantList big;
    for (int i = 0; i < 300; ++i)
        big.append(i);
    QTest::newRow("list of 300") << QVariant(big);
}

void TestStandardCodec::roundTrip()
{
    QFETCH(QVariant, value);
    const QByteArray bytes = StandardMessageCodec::encodeMessage(value);
    const QVariant back = StandardMessageCodec::decodeMessage(bytes);
    QVERIFY2(encodable::sameValue(value, back), qPrintable(back.toString()));
}

// Expected bytes are written out by hand, so a change to the format fails here even if encoder and
// decoder change together.
void TestStandardCodec::knownBytes_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("null") << QVariant() << QByteArray::fromHex("00");
    QTest::newRow("true") << QVariant(true) << QByteArray::fromHex("01");
    QTest::newRow("int32 1") << QVariant(1) << QByteArray::fromHex("0301000000");
    // The same number as the row above, but the QVariant's type decides the width: a qlonglong
    // takes eight bytes after the type byte, an int takes four. Both are written low byte first.
    QTest::newRow("int64 1") << QVariant::fromValue(qlonglong(1)) << QByteArray::fromHex("040100000000000000");
    // Type byte, then padding to the 8-byte boundary, then the IEEE double.
    QTest::newRow("double 1.0") << QVariant(1.0) << QByteArray::fromHex("0600000000000000000000000000f03f");
    // Type byte 07, length 02, then the two characters 68 69.
    QTest::newRow("string") << QVariant(QStringLiteral("hi")) << QByteArray::fromHex("07026869");
    QTest::newRow("list") << QVariant(QVariantList{true, false}) << QByteArray::fromHex("0c020102");
    // Type byte, one entry, then the key as a complete string value (07 01 6b) followed by its
    // value 01.
    QTest::newRow("map") << QVariant(QVariantMap{{QStringLiteral("k"), true}}) << QByteArray::fromHex("0d0107016b01");
    // A length of 254 no longer goes into a single byte: fe announces a two-byte length, and fe 00
    // is 254 with the low byte first.
    QTest::newRow("size 254") << QVariant(QString(254, u'a')) << QByteArray::fromHex("07fefe00") + QByteArray(254, 'a');
}

void TestStandardCodec::knownBytes()
{
    QFETCH(QVariant, value);
    QFETCH(QByteArray, bytes);
    // Compared as hex so that a failure prints readable bytes. The next check decodes the fixed
    // bytes, independently of the encoder.
    QCOMPARE(StandardMessageCodec::encodeMessage(value).toHex(), bytes.toHex());
    QVERIFY(encodable::sameValue(StandardMessageCodec::decodeMessage(bytes), value));
}

// A QVariantMap has only string keys, so a map with an integer key has to come back as an
// EncodableMap, with its entries unchanged.
void TestStandardCodec::mapWithOtherKeys()
{
    EncodableMap map;
    map.entries = {{QVariant(1), QStringLiteral("one")}, {QStringLiteral("two"), 2}};
    const QVariant value = QVariant::fromValue(map);
    const QVariant back = StandardMessageCodec::decodeMessage(StandardMessageCodec::encodeMessage(value));
    QCOMPARE(back.metaType(), QMetaType::fromType<EncodableMap>());
    QVERIFY(back.value<EncodableMap>() == map);
}

void TestStandardCodec::envelopes()
{
    const MethodEnvelope ok = StandardMethodCodec::decodeEnvelope(StandardMethodCodec::encodeSuccessEnvelope(QVariant(true)));
    QCOMPARE(ok.kind, MethodEnvelope::Kind::success);
    QCOMPARE(ok.value, QVariant(true));

    const MethodEnvelope failed = StandardMethodCodec::decodeEnvelope(
        StandardMethodCodec::encodeErrorEnvelope(QStringLiteral("unsupported"), QStringLiteral("too old"),
                                                 QVariantMap{{QStringLiteral("n"), 1}}));
    QCOMPARE(failed.kind, MethodEnvelope::Kind::error);
    QCOMPARE(failed.errorCode, QStringLiteral("unsupported"));
    QCOMPARE(failed.errorMessage, QStringLiteral("too old"));
    QCOMPARE(failed.errorDetails.toMap().value(QStringLiteral("n")), QVariant(1));

    // Parts left out of an error stay absent after decoding: the message is null, not merely
    // empty, and the details are an invalid QVariant.
    const MethodEnvelope noMessage = StandardMethodCodec::decodeEnvelope(
        StandardMethodCodec::encodeErrorEnvelope(QStringLiteral("c")));
    QVERIFY(noMessage.errorMessage.isNull());
    QVERIFY(!noMessage.errorDetails.isValid());

    QCOMPARE(StandardMethodCodec::decodeEnvelope(StandardMethodCodec::notImplementedEnvelope()).kind,
             MethodEnvelope::Kind::notImplemented);
}

void TestStandardCodec::methodCall()
{
    const MethodCall call{QStringLiteral("setLoginItemEnabled"), QVariantMap{{QStringLiteral("setEnabledValue"), true}}};
    const MethodCall back = StandardMethodCodec::decodeMethodCall(StandardMethodCodec::encodeMethodCall(call));
    QCOMPARE(back.method, call.method);
    QVERIFY(encodable::sameValue(back.arguments, call.arguments));

    // A call without arguments decodes to an invalid QVariant, so a handler can tell it from one
    // that passed a value.
    const MethodCall bare = StandardMethodCodec::decodeMethodCall(
        StandardMethodCodec::encodeMethodCall({QStringLiteral("isLoginItemEnabled"), {}}));
    QVERIFY(!bare.arguments.isValid());
}

void TestStandardCodec::malformed_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("unknown type") << QByteArray::fromHex("63");
    // An int needs four bytes after its type byte, but only two follow.
    QTest::newRow("truncated int") << QByteArray::fromHex("030100");
    // Announces five characters while only three are present, so the decoder has to check a length
    // against the remaining data.
    QTest::newRow("string longer than data") << QByteArray::fromHex("0705616263");
    QTest::newRow("list longer than data") << QByteArray::fromHex("0cff000000");
    // The first byte is already a complete null value; a message holds exactly one value, so the
    // leftover byte is an error.
    QTest::newRow("trailing data") << QByteArray::fromHex("0000");
}

void TestStandardCodec::malformed()
{
    QFETCH(QByteArray, bytes);
    QVERIFY_THROWS_EXCEPTION(CodecError, StandardMessageCodec::decodeMessage(bytes));
}

QTEST_GUILESS_MAIN(TestStandardCodec)
#include "test_standard_codec.moc"
