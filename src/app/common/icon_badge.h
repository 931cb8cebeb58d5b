#pragma once
#include "app_export.h"

#include <QColor>
#include <QString>
#include <QWidget>

// An icon on a tinted square with rounded corners (a circle when the radius is half the size).
class KIV_APP_EXPORT IconBadge : public QWidget {
    Q_OBJECT
public:
    IconBadge(int size, int radius, QWidget *parent = nullptr);
    void setLook(const QString &iconResource, const QColor &iconColor, const QColor &background);
    QString iconResource() const { return m_icon; }
    QColor background() const { return m_background; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_radius;
    QString m_icon;
    QColor m_iconColor;
    QColor m_background;
};
