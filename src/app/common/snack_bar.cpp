/*
 * Builds, places and shows the bar in its constructor, so creating one is enough to display it. A
 * single-shot timer then hides it and schedules its deletion. An event filter on the host places
 * it again when the host changes size or layout, and shownOn finds a bar among the host's direct
 * children by its running timer.
 */
#include "common/snack_bar.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>

namespace {

constexpr int outerMargin = 16;
constexpr int maxWidth = 640;

QString css(const QColor &c)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

} // namespace

SnackBar::SnackBar(const QString &message, std::optional<QColor> background, std::chrono::milliseconds duration,
                   QWidget *host)
    : QFrame(host), m_label(new QLabel(this)), m_background(background), m_duration(duration)
{
    // The style sheet below selects by this name, which keeps the caller's colour off other
    // frames.
    setObjectName(QStringLiteral("snackBar"));
    setAttribute(Qt::WA_StyledBackground);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setWordWrap(true);
    m_label->setText(message);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->addWidget(m_label);

    // Without a colour the bar sets no style sheet of its own and keeps the look it inherits.
    if (background) {
        // A caller's colour (red for errors, green for success) with text that stays readable on it.
        const QColor text = background->lightnessF() > 0.6 ? QColor(Qt::black) : QColor(Qt::white);
        setStyleSheet(QStringLiteral("QFrame#snackBar { background: %1; } QFrame#snackBar QLabel { color: %2; }")
                          .arg(css(*background), css(text)));
    }

    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(18);
    shadow->setOffset(0, 3);
    shadow->setColor(QColor(0, 0, 0, 90));
    setGraphicsEffect(shadow);

    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // Hidden at once, because deleteLater waits for the event loop.
        hide();
        deleteLater();
    });
    m_timer.start(duration);

    // The host must not be null: it is used here and again for placing the bar.
    host->installEventFilter(this);
    place();
    raise();
    show();
}

SnackBar::~SnackBar() = default;

SnackBar *SnackBar::shownOn(const QWidget *host)
{
    if (!host)
        return nullptr;
    const auto bars = host->findChildren<SnackBar *>(Qt::FindDirectChildrenOnly);
    // A bar whose time is up may still be a child until its deletion runs; its stopped timer rules
    // it out.
    for (SnackBar *bar : bars)
        if (bar->m_timer.isActive())
            return bar;
    return nullptr;
}

QString SnackBar::message() const
{
    return m_label->text();
}

std::chrono::milliseconds SnackBar::remainingTime() const
{
    return m_timer.remainingTimeAsDuration();
}

bool SnackBar::eventFilter(QObject *watched, QEvent *event)
{
    // A layout request matters too, since the host can be rearranged without changing size.
    if (watched == parentWidget() && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
        place();
    return QFrame::eventFilter(watched, event);
}

void SnackBar::place()
{
    // Style and font must be applied before the height is measured, or the text could be given the
    // wrong room.
    ensurePolished();
    const QWidget *host = parentWidget();
    // A host 800 wide gives a bar of 640 at x 80; one 500 wide gives 468 at x 16.
    const int width = qMin(host->width() - 2 * outerMargin, maxWidth);
    // Wrapped text makes the bar taller, and since its bottom edge is fixed it grows upwards.
    const int height = qMax(heightForWidth(width), 48);
    setGeometry((host->width() - width) / 2, host->height() - height - outerMargin, width, height);
}
