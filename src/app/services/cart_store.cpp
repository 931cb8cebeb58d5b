/*
 * Keeps a cart in memory, read from the preferences once and written back when it is emptied.
 * `init` and `clear` both end in `_publish`, which updates the count before `changed` goes out, so
 * a listener finds both in step.
 */
#include "services/cart_store.h"

#include "platform/preferences.h"
#include "utils/json_text.h"

#include <QDebug>

namespace {
const QString kCartKey = QStringLiteral("local_cart_items");
}

CartStore &CartStore::instance()
{
    static CartStore store;
    return store;
}

qint64 CartStore::itemCount() const
{
    qint64 count = 0;
    for (const CartItem &item : m_items)
        count += item.quantity;
    return count;
}

QCoro::Task<> CartStore::init()
{
    if (m_loaded)
        co_return;
    Preferences *prefs = co_await Preferences::instance();
    QList<CartItem> stored;
    try {
        stored = CartItem::decodeList(prefs->getString(kCartKey));
    } catch (const std::exception &error) {
        // A damaged cart (not JSON, not a text, unreadable items) is read as empty; otherwise
        // it would stop every logout.
        qDebug().noquote() << QStringLiteral("Error decoding cart: ") + QString::fromUtf8(error.what());
    }
    m_items = stored;
    m_loaded = true;
    _publish();
}

QCoro::Task<> CartStore::clear()
{
    // Loading first sets `m_loaded`, so a later `init` does not read the store again. A first
    // `clear` therefore publishes twice: the stored cart, then the empty one.
    co_await init();
    m_items.clear();
    co_await _save();
}

void CartStore::resetForTest()
{
    m_items.clear();
    m_loaded = false;
    // Listeners of the notifier do not hear this reset.
    const QSignalBlocker quiet(&m_itemCountNotifier);
    m_itemCountNotifier.setValue(0);
}

QCoro::Task<> CartStore::_save()
{
    Preferences *prefs = co_await Preferences::instance();
    co_await prefs->setString(kCartKey, CartItem::encodeList(m_items));
    _publish();
}

void CartStore::_publish()
{
    m_itemCountNotifier.setValue(itemCount());
    Q_EMIT changed();
}
