#include "screens/kiv/kiv_connect_tab.h"

#include <QLabel>
#include <QVBoxLayout>

KivConnectTab::KivConnectTab(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    auto *label = new QLabel(QStringLiteral("The connect tab"), this);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
}
