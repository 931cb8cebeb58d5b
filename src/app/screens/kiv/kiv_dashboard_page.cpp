#include "screens/kiv/kiv_dashboard_page.h"

#include <QLabel>
#include <QVBoxLayout>

// STUB: stands for the file dashboard until its own branch brings it.
KivDashboardPage::KivDashboardPage(int initialTab, QWidget *parent) : QWidget(parent)
{
    Q_UNUSED(initialTab)
    setObjectName(QStringLiteral("screen"));
    setAttribute(Qt::WA_StyledBackground);
    auto *layout = new QVBoxLayout(this);
    auto *label = new QLabel(QStringLiteral("File dashboard"), this);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
}
