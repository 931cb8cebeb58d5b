/*
 * Reads, writes and deletes text credentials through qtkeychain jobs, one new job for each
 * accepted request. handle() checks the arguments, starts the job and returns; the answer is given
 * later from the job's finished signal. Entries are filed under m_service and the caller's key,
 * and a failed job reaches the channel as "keychain_error" with the text from describe().
 */
#include "native/plugins/keychain_plugin.h"

#include <qt6keychain/keychain.h>

namespace {

const char *kChannel = "lumeno_kiv/secure_store";

// Each text ends with the library's own message. A missing entry is sorted out by the read and
// delete handlers before they come here.
QString describe(const QKeychain::Job &job)
{
    switch (job.error()) {
    case QKeychain::NoBackendAvailable:
        return QStringLiteral("No secure credential store is available: %1").arg(job.errorString());
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
        return QStringLiteral("Access to the secure credential store was denied: %1").arg(job.errorString());
    default:
        return QStringLiteral("The secure credential store failed: %1").arg(job.errorString());
    }
}

} // namespace

void KeychainPlugin::registerWithRegistrar(PluginRegistrar *registrar)
{
    registrar->adopt(new KeychainPlugin(registrar->messenger()));
}

KeychainPlugin::KeychainPlugin(BinaryMessenger *messenger, QString service, QObject *parent)
    : QObject(parent), m_channel(QString::fromLatin1(kChannel), messenger),
      m_service(service.isEmpty() ? defaultService() : std::move(service))
{
    // Set in the body, when m_service already has its value, because handle() uses it.
    m_channel.setMethodCallHandler([this](const MethodCall &call, std::unique_ptr<MethodResult> result) {
        handle(call, std::move(result));
    });
}

void KeychainPlugin::handle(const MethodCall &call, std::unique_ptr<MethodResult> result)
{
    const QVariantMap args = call.arguments.toMap();
    const QString key = args.value(QStringLiteral("key")).toString();
    // Only the three known methods need a key, so an unknown method still gets not-implemented
    // without one.
    if (key.isEmpty() && (call.method == "read" || call.method == "write" || call.method == "delete")) {
        result->error(QStringLiteral("bad_arguments"), QStringLiteral("A credential needs a key"));
        return;
    }
    // The job answers from its finished signal; the shared result travels with the lambda.
    std::shared_ptr<MethodResult> answer(std::move(result));
    if (call.method == "read") {
        auto *job = new QKeychain::ReadPasswordJob(m_service, this);
        // An auto-delete job deletes itself after finished; `this` as parent removes one still
        // waiting if the plug-in goes first.
        job->setAutoDelete(true);
        job->setKey(key);
        connect(job, &QKeychain::Job::finished, this, [answer](QKeychain::Job *j) {
            auto *read = static_cast<QKeychain::ReadPasswordJob *>(j);
            // A missing entry is no error: success without a value tells the caller that nothing
            // is stored.
            if (read->error() == QKeychain::NoError)
                answer->success(read->textData());
            else if (read->error() == QKeychain::EntryNotFound)
                answer->success();
            else
                answer->error(QStringLiteral("keychain_error"), describe(*read));
        });
        job->start();
    } else if (call.method == "write") {
        const QVariant value = args.value(QStringLiteral("value"));
        // Checked before a job exists, so a number or null is never stored as text; an empty text
        // passes.
        if (value.metaType().id() != QMetaType::QString) {
            answer->error(QStringLiteral("bad_arguments"), QStringLiteral("A credential must be a text"));
            return;
        }
        auto *job = new QKeychain::WritePasswordJob(m_service, this);
        job->setAutoDelete(true);
        job->setKey(key);
        job->setTextData(value.toString());
        connect(job, &QKeychain::Job::finished, this, [answer](QKeychain::Job *j) {
            if (j->error() == QKeychain::NoError)
                answer->success();
            else
                answer->error(QStringLiteral("keychain_error"), describe(*j));
        });
        job->start();
    } else if (call.method == "delete") {
        auto *job = new QKeychain::DeletePasswordJob(m_service, this);
        job->setAutoDelete(true);
        job->setKey(key);
        connect(job, &QKeychain::Job::finished, this, [answer](QKeychain::Job *j) {
            // Deleting what is not there succeeds, so the call can be repeated.
            if (j->error() == QKeychain::NoError || j->error() == QKeychain::EntryNotFound)
                answer->success();
            else
                answer->error(QStringLiteral("keychain_error"), describe(*j));
        });
        job->start();
    } else {
        answer->notImplemented();
    }
}
