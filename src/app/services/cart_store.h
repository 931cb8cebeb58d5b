#pragma once
#include "app_export.h"

#include "common/int_notifier.h"
#include "models/cart_item.h"

#include <QCoroTask>
#include <QList>
#include <QObject>

// The local cart ("local_cart_items") that other editions fill. This edition only empties it,
// at account logout. Listeners hear of every publish (`changed`); the item count has its own
// notifier, which speaks only when the count differs.
class KIV_APP_EXPORT CartStore : public QObject {
    Q_OBJECT
public:
    static CartStore &instance();

    const QList<CartItem> &items() const { return m_items; }
    IntNotifier &itemCountNotifier() { return m_itemCountNotifier; }
    bool loaded() const { return m_loaded; }
    // The sum of the items' quantities.
    qint64 itemCount() const;

    // Loads the stored cart the first time it runs. A stored text that is not JSON counts as
    // an empty cart (and is reported), so it cannot block a logout.
    QCoro::Task<> init();
    // Empties the cart and stores the empty cart.
    QCoro::Task<> clear();

    void resetForTest();

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> _save();
    void _publish();

    QList<CartItem> m_items;
    IntNotifier m_itemCountNotifier;
    bool m_loaded = false;
};
