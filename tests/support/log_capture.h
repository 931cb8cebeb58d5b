#pragma once
#include <QString>
#include <QStringList>
#include <QtGlobal>

// Collects every console line written while it lives (one per test), so tests can check what
// was printed and, above all, what never is.
class LogCapture {
public:
    LogCapture() : m_previous(qInstallMessageHandler(&LogCapture::collect)) { lines().clear(); }
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    const QStringList &all() const { return lines(); }
    QStringList startingWith(const QString &tag) const
    {
        QStringList found;
        for (const QString &line : lines()) {
            if (line.startsWith(tag))
                found.append(line);
        }
        return found;
    }
    bool mentions(const QString &text) const
    {
        for (const QString &line : lines()) {
            if (line.contains(text))
                return true;
        }
        return false;
    }

private:
    static QStringList &lines()
    {
        static QStringList collected;
        return collected;
    }
    static void collect(QtMsgType, const QMessageLogContext &, const QString &message) { lines().append(message); }

    QtMessageHandler m_previous;
};
