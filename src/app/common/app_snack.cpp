#include "common/app_snack.h"

#include "common/global_keys.h"
#include "common/snack_bar.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

using namespace std::chrono_literals;

namespace {

QWidget *_hostOf(const QWidget *context)
{
    if (!context)
        return nullptr;
    QWidget *root = GlobalKeys::scaffoldMessengerKey();
    if (root && (context == root || root->isAncestorOf(context)))
        return root;
    // A dialog or a window of its own that is on screen hosts its own snack bars.
    QWidget *window = context->window();
    return window && window != root && window->isVisible() ? window : nullptr;
}

SnackBar *_show(QWidget *host, const QString &message, std::optional<std::chrono::milliseconds> duration,
                std::optional<QColor> background, bool isError)
{
    delete SnackBar::shownOn(host);
    return new SnackBar(message, background, duration.value_or(isError ? 4000ms : 3000ms), host);
}

// Waits for the bar on screen to go, then tries again; waiters resume in the order they came.
void _showWhenFree(QPointer<QWidget> host, QString message, std::chrono::milliseconds duration)
{
    if (!host)
        return;
    SnackBar *shown = SnackBar::shownOn(host);
    if (!shown) {
        new SnackBar(message, std::nullopt, duration, host);
        return;
    }
    QObject::connect(shown, &QObject::destroyed, host, [host, message, duration] {
        // The bar is half destroyed here: look again once it is gone.
        QTimer::singleShot(0, host, [host, message, duration] { _showWhenFree(host, message, duration); });
    });
}

} // namespace

SnackBar *showAppSnack(const QWidget *context, const QString &message, std::optional<QColor> background,
                       std::optional<std::chrono::milliseconds> duration, bool isError)
{
    QWidget *host = _hostOf(context);
    if (!host)
        return showGlobalSnack(message, background, duration, isError);
    return _show(host, message, duration, background, isError);
}

SnackBar *showGlobalSnack(const QString &message, std::optional<QColor> background,
                          std::optional<std::chrono::milliseconds> duration, bool isError)
{
    QWidget *host = GlobalKeys::scaffoldMessengerKey();
    if (!host)
        return nullptr;
    return _show(host, message, duration, background, isError);
}

void queueAppSnack(const QWidget *context, const QString &message, std::chrono::milliseconds duration)
{
    QWidget *host = _hostOf(context);
    if (!host)
        host = GlobalKeys::scaffoldMessengerKey();
    _showWhenFree(host, message, duration);
}
