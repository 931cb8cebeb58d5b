/*
 * Keeps one folder listing as sorted rows and answers questions about them by role. A new listing
 * replaces the old one whole, and each row's read-only flag is worked out then, not at every
 * paint.
 */
#include "screens/kiv/kiv_drive_list_model.h"

#include "screens/kiv/kiv_drive_format.h"
#include "services/webdav_service.h"

KivDriveListModel::KivDriveListModel(QObject *parent) : QAbstractListModel(parent) {}

void KivDriveListModel::setItems(const QList<WebDAVItem> &items)
{
    beginResetModel();
    m_rows = kiv::detail::_sortedItems(items);
    // Flag i belongs to row i of the sorted list, so both are filled inside one reset and no view
    // can read them out of step.
    m_readOnly.clear();
    m_readOnly.reserve(m_rows.size());
    for (const WebDAVItem &item : m_rows)
        m_readOnly.push_back(WebDAVService::isReadOnlyPath(item.path));
    endResetModel();
}

int KivDriveListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant KivDriveListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    const WebDAVItem &row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return row.name;
    case PathRole:
        return row.path;
    case IsDirectoryRole:
        return row.isDirectory;
    case SizeRole:
        return row.size;
    case ModifiedRole:
        return row.modified;
    case ReadOnlyRole:
        return bool(m_readOnly[index.row()]);
    default:
        return QVariant();
    }
}
