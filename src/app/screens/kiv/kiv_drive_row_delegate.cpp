/*
 * Paints a drive row directly from the model's roles and defines where its menu button sits. The
 * row has a symbol tile on the left, a fixed column on the right for the chevron or menu, and two
 * lines of elided text between them. Painting and the list's tap handling share menuButtonRect(),
 * so the drawn button and the area that reacts stay together.
 */
#include "screens/kiv/kiv_drive_row_delegate.h"

#include "common/symbol.h"
#include "screens/kiv/kiv_drive_format.h"
#include "screens/kiv/kiv_drive_list_model.h"
#include "services/webdav_item.h"
#include "theme/lumeno_theme.h"

#include <QPainter>

namespace {
constexpr int kTileLeft = 16;
constexpr int kTileSize = 40;
// 16 + 40 + 14 = 70 pixels from the row's left edge, where the names, the details and the divider
// start.
constexpr int kTextLeft = kTileLeft + kTileSize + 14;
constexpr int kTrailing = 48;
} // namespace

KivDriveRowDelegate::KivDriveRowDelegate(QObject *parent) : QStyledItemDelegate(parent) {}

// For a row at 0,0 of 400 by 64, right() is 399, so the button starts at x 355 and y 12 and covers
// x up to 394.
QRect KivDriveRowDelegate::menuButtonRect(const QRect &row)
{
    return QRect(row.right() - kTrailing + 4, row.top() + (row.height() - 40) / 2, 40, 40);
}

// The list asks this to tell a menu tap from an open; paint() must draw the menu symbol under the
// same condition.
bool KivDriveRowDelegate::hasMenu(const QModelIndex &index)
{
    return !index.data(KivDriveListModel::IsDirectoryRole).toBool()
           && !index.data(KivDriveListModel::ReadOnlyRole).toBool();
}

QSize KivDriveRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    // The list computes its scroll range from the same rowHeight, so another height here would
    // leave the range wrong.
    return QSize(option.rect.width(), rowHeight);
}

void KivDriveRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const ColorScheme &colors = LumenoTheme::current().colors;
    const QRect row = option.rect;
    const qreal dpr = painter->device()->devicePixelRatioF();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

    // The current row is marked only while the list has the keyboard; a hovered row always.
    const bool listFocused = option.widget && option.widget->hasFocus();
    const bool current = listFocused && (option.state & (QStyle::State_HasFocus | QStyle::State_Selected));
    // A factor of 100 leaves the colour as it is in the dark theme; 103 brightens it slightly in
    // the light one.
    if ((option.state & QStyle::State_MouseOver) || current)
        painter->fillRect(row, colors.surfaceVariant.lighter(colors.dark ? 100 : 103));

    // Just the name and the folder flag are filled in, so a symbol chosen by any other field would
    // not show here.
    WebDAVItem item;
    item.name = index.data(Qt::DisplayRole).toString();
    item.isDirectory = index.data(KivDriveListModel::IsDirectoryRole).toBool();
    const kiv::detail::DriveSymbol symbol = kiv::detail::_iconFor(item);

    // Symbol tile: the symbol's colour at low opacity behind it.
    const QRectF tile(row.left() + kTileLeft, row.top() + (row.height() - kTileSize) / 2.0, kTileSize, kTileSize);
    QColor tint = symbol.color;
    tint.setAlphaF(colors.dark ? 0.18f : 0.12f);
    painter->setPen(Qt::NoPen);
    painter->setBrush(tint);
    painter->drawRoundedRect(tile, 10, 10);
    const int symbolSize = 22;
    painter->drawPixmap(QPointF(tile.center().x() - symbolSize / 2.0, tile.center().y() - symbolSize / 2.0),
                        Symbols::pixmap(symbol.symbol, symbol.color, symbolSize, dpr));

    // Name and lock on the first line, details below.
    const bool readOnly = index.data(KivDriveListModel::ReadOnlyRole).toBool();
    const int textRight = row.right() - kTrailing;
    QFont nameFont = option.font;
    nameFont.setPixelSize(15);
    nameFont.setWeight(QFont::DemiBold);
    const QFontMetrics nameMetrics(nameFont);
    const int lockSpace = readOnly ? 20 : 0;
    // With the row 400 wide at x 0, the text ends at 351 and the name gets 281 pixels, or 261
    // beside a lock. A very narrow row gives 0 instead of a negative width.
    const int nameWidth = std::max(0, textRight - (row.left() + kTextLeft) - lockSpace);
    const QString name = nameMetrics.elidedText(item.name, Qt::ElideRight, nameWidth);
    const int nameTop = row.top() + 12;
    painter->setFont(nameFont);
    painter->setPen(colors.onSurface);
    const QRect nameRect(row.left() + kTextLeft, nameTop, nameWidth, nameMetrics.height());
    painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, name);
    if (readOnly) {
        // The lock follows the name as drawn, after eliding. Its gap of 6 and width of 14 use
        // exactly the 20 pixels reserved in lockSpace.
        const int x = nameRect.left() + nameMetrics.horizontalAdvance(name) + 6;
        painter->drawPixmap(QPointF(x, nameRect.center().y() - 7),
                            Symbols::pixmap(Symbol::lock, colors.onSurfaceVariant, 14, dpr));
    }

    QString details;
    if (item.isDirectory) {
        details = m_folderLabel;
    } else {
        // The date is compared with today's date at each paint, so the text is not stored with the
        // row.
        details = kiv::detail::_formatDate(index.data(KivDriveListModel::ModifiedRole).toDateTime())
                  + QStringLiteral(" · ")
                  + kiv::detail::_formatBytes(index.data(KivDriveListModel::SizeRole).toLongLong());
    }
    QFont detailFont = option.font;
    detailFont.setPixelSize(12);
    const QFontMetrics detailMetrics(detailFont);
    painter->setFont(detailFont);
    painter->setPen(colors.onSurfaceVariant);
    painter->drawText(QRect(row.left() + kTextLeft, nameRect.bottom() + 4, textRight - (row.left() + kTextLeft),
                            detailMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      detailMetrics.elidedText(details, Qt::ElideRight, textRight - (row.left() + kTextLeft)));

    // Trailing: chevron for folders, menu for writable files, nothing for read-only files.
    const QRect trailing = menuButtonRect(row);
    // The chevron is centred in the menu button's rectangle but is no button: a tap there opens
    // the folder like the rest of the row.
    if (item.isDirectory) {
        painter->drawPixmap(QPointF(trailing.center().x() - 9, trailing.center().y() - 9),
                            Symbols::pixmap(Symbol::chevronRight, colors.outline, 18, dpr));
    } else if (!readOnly) {
        painter->drawPixmap(QPointF(trailing.center().x() - 10, trailing.center().y() - 10),
                            Symbols::pixmap(Symbol::more, colors.onSurfaceVariant, 20, dpr));
    }

    // Divider under the names, not under the tiles.
    painter->setPen(QPen(colors.outlineVariant, 1));
    // The half pixel puts the antialiased line on the centre of the row's last pixel line; on a
    // whole coordinate it would blur over two.
    painter->drawLine(QPointF(row.left() + kTextLeft, row.bottom() + 0.5), QPointF(row.right(), row.bottom() + 0.5));
    painter->restore();
}
