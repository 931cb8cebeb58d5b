/*
 * Shows a start-up error as one centred, wrapped red message; text returns it with its prefix.
 */
#include "critical_startup_error_view.h"

#include <QLabel>
#include <QVBoxLayout>

CriticalStartupErrorView::CriticalStartupErrorView(const QString &error, QWidget *parent)
    : QWidget(parent), m_label(new QLabel(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    // With the format fixed as plain text, angle brackets in an error appear literally and are not
    // read as markup.
    m_label->setTextFormat(Qt::PlainText);
    m_label->setText(QStringLiteral("Critical Startup Error:\n") + error);
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setWordWrap(true);
    m_label->setStyleSheet(QStringLiteral("color: red; font-size: 16px;"));
    layout->addWidget(m_label);
}

QString CriticalStartupErrorView::text() const
{
    return m_label->text();
}
