#pragma once
#include "app_export.h"

#include <QString>

// The assistant chat's own texts (resources/kiv_chat/texts.json), in six languages. A language
// the table lacks reads English; a key its language lacks reads the English text, else the key
// itself.
namespace KivChatTexts {
KIV_APP_EXPORT QString text(const QString &lang, const QString &key);
}
