/*
 * Builds the whole block in its constructor: icon, two labels and button go into a column, and
 * stretches around the column keep it centred. Nothing is laid out again by hand later; only the
 * button is kept, for callers and for its click.
 */
#include "common/message_block.h"

#include "common/plain_label.h"
#include "common/tinted_icon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QLabel *centred(const QString &text, const char *role)
{
    QLabel *label = pickerLabel(text, QString::fromLatin1(role), true);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

MessageBlock::MessageBlock(const QString &iconResource, const QColor &iconColor, const QString &title, const QString &body,
                           const QString &buttonLabel, std::function<void()> onPressed, QWidget *parent)
    : QWidget(parent), m_button(new QPushButton(buttonLabel))
{
    auto *icon = new QLabel();
    // The pixel ratio is read once here, so the picture keeps the sharpness of the screen known at
    // construction.
    icon->setPixmap(TintedIcon::pixmap(iconResource, iconColor, 56, devicePixelRatioF()));
    icon->setAlignment(Qt::AlignHCenter);
    m_button->setProperty("kivRole", QStringLiteral("outlinedOnBackdrop"));
    m_button->setCursor(Qt::PointingHandCursor);
    // onPressed must hold a function, since the click calls it without a check.
    connect(m_button, &QPushButton::clicked, this, [onPressed = std::move(onPressed)] { onPressed(); });

    // Wrapped labels get the column's whole width: centred within it, they never lose words.
    auto *column = new QWidget();
    column->setMaximumWidth(460);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    layout->addSpacing(6);
    layout->addWidget(centred(title, "blockTitle"));
    layout->addWidget(centred(body, "blockBody"));
    layout->addSpacing(10);
    // Adding the button to the layout also gives it its parent, the column.
    layout->addWidget(m_button, 0, Qt::AlignHCenter);

    auto *row = new QHBoxLayout();
    row->addStretch(1);
    // The factor 100 against 1 and 1 gives the column nearly all the width until it reaches 460;
    // the side stretches then share the rest.
    row->addWidget(column, 100);
    row->addStretch(1);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(32, 24, 32, 24);
    outer->addStretch(1);
    outer->addLayout(row);
    outer->addStretch(1);
}
