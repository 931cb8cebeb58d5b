/*
 * Writes the selected page's detail to the preferences as JSON and signals changed once a write or
 * removal has finished. At start, init parses what is stored only to check it, and signals just
 * when it is valid.
 */
#include "services/page_store.h"

#include "platform/preferences.h"
#include "utils/diagnostics.h"
#include "utils/json_text.h"

#include <QDebug>
#include <stdexcept>

namespace {
const QString kPageDetailKey = QStringLiteral("selected_page_detail_data");
}

PageStore &PageStore::instance()
{
    static PageStore store;
    return store;
}

QCoro::Task<> PageStore::init()
{
    // Outside the try, so a failure to open the preferences reaches the caller.
    Preferences *prefs = co_await Preferences::instance();
    try {
        const std::optional<QString> stored = prefs->getString(kPageDetailKey);
        if (!stored)
            co_return;
        const QCborValue json = JsonText::parse(stored->toUtf8());
        if (!json.isMap())
            throw std::invalid_argument("The stored page detail is not a JSON object");
        // Called for its exceptions alone: a member it rejects lands in the catch below, and the
        // result is dropped.
        Page::fromJson(json.toMap());
    } catch (...) {
        qDebug().noquote() << QStringLiteral("Error decoding page detail: ") + Diagnostics::errorText(std::current_exception());
        co_return;
    }
    Q_EMIT changed();
}

QCoro::Task<> PageStore::setPageDetail(Page page)
{
    Preferences *prefs = co_await Preferences::instance();
    co_await prefs->setString(kPageDetailKey, QString::fromUtf8(JsonText::serialize(page.toJson())));
    Q_EMIT changed();
}

QCoro::Task<> PageStore::clear()
{
    Preferences *prefs = co_await Preferences::instance();
    co_await prefs->remove(kPageDetailKey);
    Q_EMIT changed();
}
