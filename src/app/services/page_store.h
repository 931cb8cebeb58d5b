#pragma once
#include "app_export.h"

#include "models/page.h"

#include <QCoroTask>
#include <QObject>

// The selected site's detail, kept under "selected_page_detail_data". Nothing in this edition
// reads it back, so the store holds no copy in memory; it tells its listeners (`changed`)
// when the stored detail is loaded or changes.
class KIV_APP_EXPORT PageStore : public QObject {
    Q_OBJECT
public:
    static PageStore &instance();

    // Checks the stored detail; a damaged one is reported on the console and ignored.
    QCoro::Task<> init();
    QCoro::Task<> setPageDetail(Page page);
    QCoro::Task<> clear();

Q_SIGNALS:
    void changed();
};
