/*
 * Makes the buttons and field wrapper for alert dialogs; looks are left to the style through
 * dynamic properties.
 */
#include "common/adaptive_dialog.h"

#include <QPushButton>
#include <QVBoxLayout>

QPushButton *adaptiveDialogAction(const QString &label, std::function<void()> onPressed, bool isDefaultAction,
                                  bool isDestructiveAction)
{
    auto *button = new QPushButton(label);
    button->setProperty("alertAction", true);
    button->setProperty("defaultAction", isDefaultAction);
    button->setProperty("destructive", isDestructiveAction);
    // An auto-default button would take over Return when focused; this way Return stays with the
    // button marked default.
    button->setAutoDefault(false);
    button->setDefault(isDefaultAction);
    button->setCursor(Qt::PointingHandCursor);
    // An empty callback is not connected, since calling it would throw.
    if (onPressed)
        QObject::connect(button, &QPushButton::clicked, button, [onPressed = std::move(onPressed)] { onPressed(); });
    return button;
}

QWidget *adaptiveDialogContent(QWidget *field)
{
    auto *layer = new QWidget();
    layer->setObjectName(QStringLiteral("dialogFieldLayer"));
    layer->setAttribute(Qt::WA_TranslucentBackground);
    layer->setAutoFillBackground(false);
    auto *layout = new QVBoxLayout(layer);
    layout->setContentsMargins(0, 0, 0, 0);
    // The layout reparents the field to the layer, which then deletes it.
    layout->addWidget(field);
    return layer;
}
