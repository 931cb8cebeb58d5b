#pragma once
#include "app_export.h"
#include "services/webdav_item.h"

#include <QAbstractListModel>
#include <QList>
#include <vector>

// The rows of the drive tab: one listing, sorted once when it arrives.
class KIV_APP_EXPORT KivDriveListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        PathRole = Qt::UserRole + 1,
        IsDirectoryRole,
        SizeRole,
        ModifiedRole,
        ReadOnlyRole,
    };

    explicit KivDriveListModel(QObject *parent = nullptr);

    // Takes a listing in the server's order.
    void setItems(const QList<WebDAVItem> &items);
    const WebDAVItem &item(int row) const { return m_rows.at(row); }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    QList<WebDAVItem> m_rows;
    std::vector<bool> m_readOnly;
};
