#pragma once
#include "app_export.h"

#include <QStyledItemDelegate>

// Paints one drive row: the symbol tile, the name with its lock, "date · size" or the folder
// label, and a chevron (folders) or the menu button (writable files).
class KIV_APP_EXPORT KivDriveRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int rowHeight = 64;

    explicit KivDriveRowDelegate(QObject *parent = nullptr);

    void setFolderLabel(const QString &label) { m_folderLabel = label; }

    // Where a row's menu button sits, given the row's rectangle.
    static QRect menuButtonRect(const QRect &row);
    static bool hasMenu(const QModelIndex &index);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    QString m_folderLabel;
};
