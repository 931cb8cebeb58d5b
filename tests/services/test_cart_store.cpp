/*
 * Checks how the CartStore singleton loads, counts and empties the cart kept as JSON text under
 * one preference key. Tests build a TestEnv and seed the preference before the first init or
 * clear, because the store reads the stored text once and seeding after that has no effect.
 * Results are checked on the store itself, through its change and count signals, in the log, and
 * in the stored text that storedCart() reads back.
 */
#include "support/await_task.h"
#include "support/log_capture.h"
#include "support/test_env.h"

#include <platform/preferences.h>
#include <services/cart_store.h>

#include <QSignalSpy>
#include <QTest>

namespace {
std::optional<QString> storedCart()
{
    return awaitTask(Preferences::instance())->getString(QStringLiteral("local_cart_items"));
}
} // namespace

class TestCartStore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void clear_data()
    {
        QTest::addColumn<bool>("seeded");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QList<qint64>>("counts"); // what the count notifier announced
        QTest::addColumn<bool>("reported");
        QTest::newRow("nothing stored") << false << QString() << QList<qint64>{} << false;
        // The quantity given as the text "4" counts like a number: loading announces 1 + 4 = 5,
        // emptying then announces 0.
        QTest::newRow("quantities 1 and 4")
            << true << QStringLiteral(R"([{"id":"a","quantity":1},{"id":"b","quantity":"4"}])") << QList<qint64>{5, 0}
            << false;
        QTest::newRow("not JSON") << true << QStringLiteral("[{\"id\":\"a\"") << QList<qint64>{} << true;
        // Text that parses but is not a list loads as an empty cart without a log entry; only the
        // text that cannot be parsed is reported.
        QTest::newRow("JSON object") << true << QStringLiteral(R"({"id":"a","quantity":3})") << QList<qint64>{}
                                     << false;
    }

    // The one path this edition takes: the first logout loads, empties and stores "[]".
    void clear()
    {
        QFETCH(bool, seeded);
        QFETCH(QString, stored);
        QFETCH(QList<qint64>, counts);
        QFETCH(bool, reported);
        TestEnv env;
        if (seeded)
            env.seedPreference(QStringLiteral("local_cart_items"), stored);
        LogCapture log;
        CartStore &store = CartStore::instance();
        // Both spies have to be attached before clear() runs, since the load it triggers already
        // emits signals.
        QSignalSpy changed(&store, &CartStore::changed);
        QSignalSpy countChanged(&store.itemCountNotifier(), &IntNotifier::valueChanged);

        awaitTask(store.clear());
        // One signal for the load and one for the emptying, even when nothing was stored. The
        // count notifier is stricter: it stays silent while the number remains 0, which is why
        // three rows expect an empty list.
        QCOMPARE(changed.size(), 2);
        QList<qint64> announced;
        for (const QList<QVariant> &signal : countChanged)
            announced.append(signal.at(0).toLongLong());
        QCOMPARE(announced, counts);
        QVERIFY(store.items().isEmpty());
        QVERIFY(store.loaded());
        QCOMPARE(log.startingWith(QStringLiteral("Error decoding cart: ")).size(), reported ? 1 : 0);

        env.restartApp();
        QCOMPARE(storedCart(), std::optional<QString>("[]"));
    }

    // A cart stored under another type than text is damaged too: logout still empties it.
    void clearWithACartOfAnotherType()
    {
        TestEnv env;
        env.seedPreference(QStringLiteral("local_cart_items"), 7);
        LogCapture log;
        awaitTask(CartStore::instance().clear());
        QVERIFY(CartStore::instance().items().isEmpty());
        QCOMPARE(log.startingWith(QStringLiteral("Error decoding cart: ")).size(), 1);
        env.restartApp();
        QCOMPARE(storedCart(), std::optional<QString>("[]"));
    }

    void initLoadsOnce()
    {
        TestEnv env;
        // The third entry has no id, so it is dropped together with its quantity: two items remain
        // and the count is 2 + 3 = 5, not 14.
        env.seedPreference(QStringLiteral("local_cart_items"),
                           QStringLiteral(R"([{"id":"a","quantity":2},{"id":"b","quantity":3},{"quantity":9}])"));
        CartStore &store = CartStore::instance();
        awaitTask(store.init());
        QCOMPARE(store.items().size(), 2);
        QCOMPARE(store.itemCount(), qint64(5));
        QCOMPARE(store.itemCountNotifier().value(), qint64(5));

        // A later init does not read the stored cart again, not even after a clear.
        awaitTask(store.clear());
        env.seedPreference(QStringLiteral("local_cart_items"), QStringLiteral(R"([{"id":"c"}])"));
        awaitTask(store.init());
        QVERIFY(store.items().isEmpty());
        QCOMPARE(store.itemCount(), qint64(0));
    }

    // A corrupt cart is read as empty but stays stored until a clear replaces it.
    void initKeepsACorruptCartStored()
    {
        TestEnv env;
        env.seedPreference(QStringLiteral("local_cart_items"), QStringLiteral("not json"));
        awaitTask(CartStore::instance().init());
        QVERIFY(CartStore::instance().items().isEmpty());
        QCOMPARE(storedCart(), std::optional<QString>("not json"));
    }
};

QTEST_MAIN(TestCartStore)
#include "test_cart_store.moc"
