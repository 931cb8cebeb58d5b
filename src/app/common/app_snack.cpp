#include "common/app_snack.h"

#include "common/global_keys.h"
#include "common/snack_bar.h"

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
