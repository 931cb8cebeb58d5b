#pragma once
#include "app_export.h"

#include <QCoroTask>
#include <optional>

// The industry sector the user chose in another edition (index 0 to 5), read at start.
class KIV_APP_EXPORT IndustryService {
public:
    static IndustryService &instance();
    std::optional<int> sector() const { return m_sector; }
    QCoro::Task<> init();
    void resetForTest() { m_sector.reset(); }

private:
    std::optional<int> m_sector;
};
