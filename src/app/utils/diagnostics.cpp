/*
 * Turns exceptions and the call stack into text for the debug console.
 */
#include "utils/diagnostics.h"

#include <QDebug>
#include <QStringList>

#if __has_include(<execinfo.h>)
#include <execinfo.h>
#define KIV_HAVE_BACKTRACE 1
#endif

namespace Diagnostics {

QString errorText(const std::exception &error)
{
    return QString::fromUtf8(error.what());
}

QString errorText(std::exception_ptr error)
{
    // An exception_ptr can be read only by throwing it again. A null pointer or a type outside
    // std::exception ends in the fixed text.
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return errorText(e);
    } catch (...) {
    }
    return QStringLiteral("Unknown error");
}

QString stackTrace()
{
#ifdef KIV_HAVE_BACKTRACE
    void *frames[32];
    const int count = backtrace(frames, 32);
    char **symbols = backtrace_symbols(frames, count);
    QStringList lines;
    // Frame 0 is this function, so it is skipped and numbering restarts at 0. Null symbols give no
    // lines.
    for (int i = 1; symbols && i < count; ++i)
        lines.append(QStringLiteral("#%1 %2").arg(i - 1).arg(QString::fromLocal8Bit(symbols[i])));
    // The strings share one block with the array, so one free releases all.
    free(symbols);
    return lines.join(u'\n');
#else
    return QString();
#endif
}

void printError(const char *tag, std::exception_ptr error)
{
    qDebug().noquote() << QString::fromUtf8(tag) + errorText(error) + u'\n' + stackTrace();
}

} // namespace Diagnostics
