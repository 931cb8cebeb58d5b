/*
 * Keeps weak pointers in function-local statics: callers register through the returned references,
 * and a destroyed widget reads as null.
 */
#include "common/global_keys.h"

#include "common/navigator.h"

namespace GlobalKeys {

QPointer<QWidget> &scaffoldMessengerKey()
{
    static QPointer<QWidget> key;
    return key;
}

QPointer<Navigator> &rootNavigatorRef()
{
    static QPointer<Navigator> key;
    return key;
}

Navigator *rootNavigator()
{
    return rootNavigatorRef().data();
}

} // namespace GlobalKeys
