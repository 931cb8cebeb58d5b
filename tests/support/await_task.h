/*
 * Lets plain, non-coroutine test code wait for a QCoro task on a local event loop. A wrapper
 * coroutine awaits the task, records its value or exception in an outcome and quits the loop; the
 * waiting side then reads that outcome.
 */
#pragma once
#include <QCoroTask>
#include <QEventLoop>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>

// Runs the event loop until `task` completes and gives its value, or rethrows what it threw.
// A task still running after `timeoutMs` raises std::runtime_error.
namespace testing_detail {

// Shared by the waiter and the wrapper coroutine, so a task finishing after the timeout still has
// somewhere to write; `loop` is null by then and quit() is skipped.
template<typename T>
struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
    QPointer<QEventLoop> loop;
};

// Serves as the value of a void task, since std::optional<void> is not allowed.
struct Nothing {};

template<typename T>
QCoro::Task<> capture(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> outcome)
{
    try {
        outcome->value.emplace(co_await std::move(task));
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
    if (outcome->loop)
        outcome->loop->quit();
}

inline QCoro::Task<> captureVoid(QCoro::Task<> task, std::shared_ptr<Outcome<Nothing>> outcome)
{
    try {
        co_await std::move(task);
        outcome->value.emplace();
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
    if (outcome->loop)
        outcome->loop->quit();
}

template<typename T>
void runUntilDone(Outcome<T> &outcome, QEventLoop &loop, int timeoutMs)
{
    // A task may finish before the loop starts; its quit() then had no effect, and exec() would
    // run until the timeout.
    if (outcome.done)
        return;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(timeoutMs);
    loop.exec();
    // Timer and task both end the loop through quit(), so `done` tells them apart.
    if (!outcome.done)
        throw std::runtime_error("The awaited task did not finish in time");
}

} // namespace testing_detail

template<typename T>
T awaitTask(QCoro::Task<T> task, int timeoutMs = 60000)
{
    QEventLoop loop;
    auto outcome = std::make_shared<testing_detail::Outcome<T>>();
    outcome->loop = &loop;
    testing_detail::capture(std::move(task), outcome);
    testing_detail::runUntilDone(*outcome, loop, timeoutMs);
    // `value` is empty after a throw, so this check must precede the dereference.
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    return std::move(*outcome->value);
}

inline void awaitTask(QCoro::Task<> task, int timeoutMs = 60000)
{
    QEventLoop loop;
    auto outcome = std::make_shared<testing_detail::Outcome<testing_detail::Nothing>>();
    outcome->loop = &loop;
    testing_detail::captureVoid(std::move(task), outcome);
    testing_detail::runUntilDone(*outcome, loop, timeoutMs);
    if (outcome->error)
        std::rethrow_exception(outcome->error);
}

// The text of what `task` threw, or an empty text when it completed.
template<typename T>
QString awaitError(QCoro::Task<T> task, int timeoutMs = 60000)
{
    // A timeout also comes back as text; exceptions not derived from std::exception pass through.
    try {
        awaitTask(std::move(task), timeoutMs);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return QString();
}
