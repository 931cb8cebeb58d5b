/*
 * Compares two channel values deeply and by exact type. sameValue recurses through lists and
 * text-keyed maps, while an EncodableMap goes to its operator==, which calls sameValue again for
 * each key and value, so the strict type rule holds inside nested containers too.
 */
#include "engine/encodable_value.h"

bool EncodableMap::operator==(const EncodableMap &other) const
{
    if (entries.size() != other.entries.size())
        return false;
    // Pairs are compared by position: {1: a, 2: b} differs from {2: b, 1: a}.
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (!encodable::sameValue(entries[i].first, other.entries[i].first)
            || !encodable::sameValue(entries[i].second, other.entries[i].second))
            return false;
    }
    return true;
}

namespace encodable {

bool sameValue(const QVariant &a, const QVariant &b)
{
    if (a.isValid() != b.isValid())
        return false;
    if (!a.isValid())
        return true;
    // QVariant's own == converts between number types, so int 1 would equal qlonglong 1 without
    // this check.
    if (a.metaType() != b.metaType())
        return false;
    switch (a.metaType().id()) {
    case QMetaType::QVariantList: {
        const auto la = a.toList(), lb = b.toList();
        if (la.size() != lb.size())
            return false;
        for (qsizetype i = 0; i < la.size(); ++i)
            if (!sameValue(la[i], lb[i]))
                return false;
        return true;
    }
    case QMetaType::QVariantMap: {
        const auto ma = a.toMap(), mb = b.toMap();
        if (ma.keys() != mb.keys())
            return false;
        for (auto it = ma.cbegin(); it != ma.cend(); ++it)
            if (!sameValue(it.value(), mb.value(it.key())))
                return false;
        return true;
    }
    default:
        if (a.metaType() == QMetaType::fromType<EncodableMap>())
            return a.value<EncodableMap>() == b.value<EncodableMap>();
        return a == b;
    }
}

} // namespace encodable
