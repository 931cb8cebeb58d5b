#pragma once
#include "support/await_task.h"

#include <QString>
#include <exception>
#include <optional>

// The task's value, or none with `error` set to what it threw.
template<typename T>
std::optional<T> outcome(QCoro::Task<T> task, QString &error)
{
    try {
        return awaitTask(std::move(task));
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
        return std::nullopt;
    }
}
