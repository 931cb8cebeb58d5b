#include "screens/auth/welcome_page.h"

#include <QLabel>
#include <QVBoxLayout>

// Stands in for the welcome screen until the sign-in screens arrive.
WelcomePage::WelcomePage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("screen"));
    setAttribute(Qt::WA_StyledBackground);
    auto *layout = new QVBoxLayout(this);
    auto *title = new QLabel(QStringLiteral("Lumeno Kiv"), this);
    title->setProperty("role", "title");
    title->setAlignment(Qt::AlignCenter);
    auto *note = new QLabel(QStringLiteral("Welcome screen"), this);
    note->setProperty("role", "caption");
    note->setAlignment(Qt::AlignCenter);
    layout->addStretch();
    layout->addWidget(title);
    layout->addWidget(note);
    layout->addStretch();
}
