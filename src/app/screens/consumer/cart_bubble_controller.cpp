/*
 * Keeps one shared weak pointer that reads null after its navigator dies.
 */
#include "screens/consumer/cart_bubble_controller.h"

#include "common/navigator.h"

QPointer<Navigator> &cartNavigatorKey()
{
    static QPointer<Navigator> key;
    return key;
}
