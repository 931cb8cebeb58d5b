#pragma once
#include <QByteArray>
#include <QtGlobal>
#include <functional>
#include <utility>

// An environment variable changed for as long as the guard lives: the destructor puts back its
// value, or its absence, however the test ends (a failed check returns early).
//
//   const ScopedEnv path("PATH", emptyDir.toUtf8());
//   ScopedEnv home("HOME");   // saved only; change it with set() or unset()
class ScopedEnv {
public:
    explicit ScopedEnv(const char *name) : m_name(name), m_wasSet(qEnvironmentVariableIsSet(name)), m_saved(qgetenv(name)) {}
    ScopedEnv(const char *name, const QByteArray &value) : ScopedEnv(name) { set(value); }
    ~ScopedEnv()
    {
        if (m_wasSet)
            qputenv(m_name, m_saved);
        else
            qunsetenv(m_name);
        if (m_restored)
            m_restored();
    }
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

    void set(const QByteArray &value) const { qputenv(m_name, value); }
    void unset() const { qunsetenv(m_name); }
    // Runs after the value is back (tzset() after TZ, say).
    void onRestore(std::function<void()> restored) { m_restored = std::move(restored); }

private:
    const char *m_name;
    bool m_wasSet;
    QByteArray m_saved;
    std::function<void()> m_restored;
};
