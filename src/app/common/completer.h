#pragma once
#include <QCoreApplication>
#include <QCoroTask>
#include <QTimer>
#include <coroutine>
#include <memory>
#include <optional>
#include <utility>

// A one-shot value that a coroutine can await and some other code completes later
// (a popped route, a closed dialog, a call-back). The first complete() wins.
template<typename T>
class Completer {
    struct State {
        std::optional<T> value;
        std::coroutine_handle<> waiter;
    };

public:
    Completer() : m_state(std::make_shared<State>()) {}

    bool isCompleted() const { return m_state->value.has_value(); }

    void complete(T value) const
    {
        if (m_state->value)
            return;
        m_state->value = std::move(value);
        if (m_state->waiter)
            std::exchange(m_state->waiter, nullptr).resume();
    }

    // Completes on the next turn of the event loop, so the waiter never resumes inside the code
    // that completes it (a destructor, a signal of an object being torn down, a server's
    // handler). Of several calls, the first one made wins.
    void completeLater(T value) const
    {
        QTimer::singleShot(0, QCoreApplication::instance(),
                           [state = m_state, value = std::move(value)]() mutable {
                               Completer(std::move(state)).complete(std::move(value));
                           });
    }

    struct Awaiter {
        std::shared_ptr<State> state;
        bool await_ready() const noexcept { return state->value.has_value(); }
        void await_suspend(std::coroutine_handle<> h) noexcept { state->waiter = h; }
        T await_resume() const { return *state->value; }
    };
    Awaiter operator co_await() const { return Awaiter{m_state}; }

private:
    explicit Completer(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    std::shared_ptr<State> m_state;
};
