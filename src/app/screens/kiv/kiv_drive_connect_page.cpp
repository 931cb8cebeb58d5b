#include "screens/kiv/kiv_drive_connect_page.h"

#include <QLabel>
#include <QVBoxLayout>

KivDriveConnectPage::KivDriveConnectPage(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    auto *label = new QLabel(QStringLiteral("The site picker"), this);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
}
