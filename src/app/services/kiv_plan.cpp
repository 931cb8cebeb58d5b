/*
 * Builds a plan from a reply map: an absent name keeps "free", and a size that yields no whole
 * number becomes 104857600 bytes.
 */
#include "services/kiv_plan.h"

#include "utils/json_text.h"

KivPlan KivPlan::fromJson(const QCborMap &json)
{
    KivPlan plan;
    const QCborValue name = json.value(QLatin1String("plan"));
    if (!JsonText::isAbsent(name))
        plan.plan = JsonText::textForm(name);
    plan.storageBytes = JsonText::wholeNumberOf(json.value(QLatin1String("storage_bytes"))).value_or(defaultStorageBytes);
    return plan;
}
