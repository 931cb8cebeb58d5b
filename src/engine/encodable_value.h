#pragma once
// Values that travel over method channels: a QVariant holding one of
//   invalid (null), bool, int (32-bit), qlonglong (64-bit), double, QString,
//   QByteArray (bytes), QVariantList, QVariantMap (text keys) or EncodableMap (any keys).
#include "engine/engine_export.h"

#include <QList>
#include <QPair>
#include <QVariant>

using EncodableValue = QVariant;

// A map whose keys are not all texts keeps its pairs in order.
struct KIV_ENGINE_EXPORT EncodableMap {
    QList<QPair<QVariant, QVariant>> entries;
    bool operator==(const EncodableMap &other) const;
};
Q_DECLARE_METATYPE(EncodableMap)

namespace encodable {
// Deep equality that tells int, qlonglong and double apart, as the codec does.
KIV_ENGINE_EXPORT bool sameValue(const QVariant &a, const QVariant &b);
}
