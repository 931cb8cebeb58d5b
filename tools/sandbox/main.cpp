// The sandbox's backend program: the backend endpoints and two demo drives on loopback, for
// trying the app without an account (scripts/sandbox.sh). It prints its addresses and the demo
// account as KEY=value lines, then "KIV_SANDBOX_READY=1", and runs until SIGINT or SIGTERM.
#include "sandbox/sandbox_backend.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTextStream>

#include <csignal>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void onStopSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[0], &byte, 1);
}

// A signal only writes a byte; the event loop reads it and quits, so every drive is stopped
// by its owner on the way out.
void quitOnStopSignals()
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [] { QCoreApplication::quit(); });
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    // Whoever started the sandbox (the script, a test) may end without a word: stop with it.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kiv_sandbox"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Local backend and drives for trying Lumeno Kiv."));
    parser.addHelpOption();
    const QCommandLineOption dirOption(QStringLiteral("dir"),
                                       QStringLiteral("Folder for the drives (default: a temporary one)."),
                                       QStringLiteral("folder"));
    parser.addOption(dirOption);
    parser.process(app);

    QTextStream out(stdout);
    QTextStream err(stderr);
    std::unique_ptr<QTemporaryDir> ownDir;
    QString dir = parser.value(dirOption);
    if (dir.isEmpty()) {
        ownDir = std::make_unique<QTemporaryDir>();
        dir = ownDir->path();
    }

    quitOnStopSignals();
    SandboxBackend backend(dir);
    QString error;
    if (!backend.start(&error)) {
        err << "The sandbox's drives did not start: " << error << Qt::endl;
        return 1;
    }
    const SandboxBackend::Account &demo = backend.demoAccount();
    out << "KIV_API_HOST=" << backend.apiHost() << '\n'
        << "KIV_DRIVE_URLS=" << backend.driveUrls().join(u' ') << '\n'
        << "KIV_FREE_DOMAIN_SUFFIXES=" << SandboxBackend::freeDomainSuffixes().join(u';') << '\n'
        << "KIV_DEMO_USER=" << demo.username << '\n'
        << "KIV_DEMO_EMAIL=" << demo.email << '\n'
        << "KIV_DEMO_PASSWORD=" << demo.password << '\n'
        << "KIV_SANDBOX_READY=1" << Qt::endl;
    return app.exec();
}
