#pragma once
#include "app_export.h"

#include <QWidget>

// A thin gauge with rounded ends, filled to the drive's usage; red once usage warns.
class KIV_APP_EXPORT KivUsageBar : public QWidget {
    Q_OBJECT
public:
    explicit KivUsageBar(QWidget *parent = nullptr);
    void setUsage(double ratio, bool warn);
    double ratio() const { return m_ratio; }
    bool warns() const { return m_warn; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_ratio = 0;
    bool m_warn = false;
};
