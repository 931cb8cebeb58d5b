#include "app_container.h"

#include <QVBoxLayout>

AppContainer::AppContainer(QWidget *child, QWidget *parent) : QWidget(parent), m_child(child)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (!m_child)
        m_child = new QWidget(this);
    layout->addWidget(m_child);
    m_child->show();
}
