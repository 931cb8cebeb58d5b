#pragma once
#include "engine/binary_messenger.h"
#include "engine/standard_method_codec.h"

#include <QCoroTask>
#include <exception>
#include <memory>

// An error answer of the other side of a channel.
class KIV_ENGINE_EXPORT PlatformException : public std::exception {
public:
    PlatformException(QString code, QString message = QString(), EncodableValue details = {});
    const QString &code() const { return m_code; }
    const QString &message() const { return m_message; }
    const EncodableValue &details() const { return m_details; }
    QString toString() const;
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_code;
    QString m_message;
    EncodableValue m_details;
    QByteArray m_what;
};

// No handler answered the call (the not-implemented answer).
class KIV_ENGINE_EXPORT MissingPluginException : public std::exception {
public:
    MissingPluginException(const QString &channel, const QString &method);
    QString toString() const { return QString::fromUtf8(m_what); }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QByteArray m_what;
};

// The one-shot answer a handler gets with each call. The first answer wins; a result dropped
// without any answer answers an error, so a caller never waits forever.
class KIV_ENGINE_EXPORT MethodResult {
public:
    explicit MethodResult(BinaryMessenger::Reply reply);
    ~MethodResult();
    MethodResult(const MethodResult &) = delete;
    MethodResult &operator=(const MethodResult &) = delete;

    void success(const EncodableValue &value = {});
    void error(const QString &code, const QString &message = QString(), const EncodableValue &details = {});
    void notImplemented();
    bool answered() const { return m_answered; }

private:
    bool take();
    BinaryMessenger::Reply m_reply;
    bool m_answered = false;
};

class KIV_ENGINE_EXPORT MethodChannel {
public:
    using Handler = std::function<void(const MethodCall &call, std::unique_ptr<MethodResult> result)>;

    MethodChannel(QString name, BinaryMessenger *messenger);

    const QString &name() const { return m_name; }
    void setMethodCallHandler(Handler handler);

    // Sends a call and completes with the success value; an error answer raises
    // PlatformException, a missing handler MissingPluginException.
    QCoro::Task<EncodableValue> invokeMethod(QString method, EncodableValue arguments = {}) const;

private:
    QString m_name;
    BinaryMessenger *m_messenger;
};
