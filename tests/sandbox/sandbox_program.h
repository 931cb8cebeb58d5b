/*
 * Runs the sandbox's backend as a child process in a temporary folder and turns what it prints
 * into settings for the app under test. start() has to succeed first, because value() and
 * useAsBuildSettings() read the pairs it collected. useAsBuildSettings() overwrites the
 * process-wide build settings and does not restore them, so callers keep a copy. Destroying the
 * object stops the program.
 */
#pragma once
#include <build_settings_values.h>

#include <QByteArray>
#include <QDeadlineTimer>
#include <QHash>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// The sandbox's backend program, started as scripts/sandbox.sh starts it; its KEY=value lines
// give the addresses and the demo account.
class SandboxProgram {
public:
    bool start(QString *error)
    {
        m_process.setProgram(QStringLiteral(KIV_SANDBOX_PROGRAM));
        m_process.setArguments({QStringLiteral("--dir"), m_dir.path()});
        // Error output goes straight to the test's own error stream, so the text parsed below is
        // standard output alone.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        QByteArray output;
        // The 30 second limit is polled in waits of up to 100 ms. A program that exits early or
        // cannot be started ends the loop sooner, through the process state.
        const QDeadlineTimer deadline(30000);
        while (!deadline.hasExpired() && m_process.state() != QProcess::NotRunning) {
            m_process.waitForReadyRead(100);
            output += m_process.readAllStandardOutput();
            // Output arrives in pieces, so the marker is sought in everything gathered so far. The
            // pairs are parsed once it is there, including its line break, so no value printed
            // before it is cut short.
            if (output.contains("KIV_SANDBOX_READY=1\n")) {
                for (const QByteArray &line : output.split('\n')) {
                    // Splits at the first equals sign: "A=b=c" gives key "A" and value "b=c".
                    // Lines without a sign, or with nothing before it, are skipped.
                    const qsizetype eq = line.indexOf('=');
                    if (eq > 0)
                        m_values.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
                }
                return true;
            }
        }
        *error = QStringLiteral("The sandbox program did not get ready: ") + QString::fromUtf8(output);
        return false;
    }

    ~SandboxProgram()
    {
        m_process.terminate();
        // The program gets 10 seconds to end by itself before it is killed.
        if (!m_process.waitForFinished(10000))
            m_process.kill();
    }

    // An unknown key gives an empty string, not an error.
    QString value(const QString &key) const { return m_values.value(key); }
    QString folder() const { return m_dir.path(); }

    // The build settings the script compiles into the sandbox's app.
    void useAsBuildSettings() const
    {
        BuildSettings &settings = BuildSettings::current();
        settings.apiHost = value(QStringLiteral("KIV_API_HOST"));
        settings.legacyApiHost = settings.apiHost;
        // KIV_DRIVE_URLS lists the drives separated by spaces; the first one becomes the default
        // endpoint.
        settings.defaultWebdavEndpoint = value(QStringLiteral("KIV_DRIVE_URLS")).section(u' ', 0, 0);
        settings.freeDomainSuffixes = value(QStringLiteral("KIV_FREE_DOMAIN_SUFFIXES")).split(u';');
    }

private:
    // Declared before the process, so it is destroyed after it: the folder is removed once the
    // program no longer uses it.
    QTemporaryDir m_dir;
    QProcess m_process;
    QHash<QString, QString> m_values;
};
