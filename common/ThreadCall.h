#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <exception>
#include <optional>
#include <type_traits>

// Runs `work` on the thread that owns `owner` and waits for it; on the calling thread at
// once when that is the owner's (or there is no owner). What `work` returns or raises
// reaches the caller. The owner's thread must be running its event loop and must never be
// waiting for the caller, or both wait for ever: page threads wait for the GUI thread,
// never the other way round.
template <typename Work> std::invoke_result_t<Work> RunOnThreadOf(QObject* owner, Work&& work) {
    using Result = std::invoke_result_t<Work>;
    if (owner == nullptr || owner->thread() == QThread::currentThread())
        return work();
    std::exception_ptr failure;
    if constexpr (std::is_void_v<Result>) {
        QMetaObject::invokeMethod(
            owner,
            [&] {
                try {
                    work();
                } catch (...) {
                    failure = std::current_exception();
                }
            },
            Qt::BlockingQueuedConnection);
        if (failure)
            std::rethrow_exception(failure);
    } else {
        std::optional<Result> result;
        QMetaObject::invokeMethod(
            owner,
            [&] {
                try {
                    result.emplace(work());
                } catch (...) {
                    failure = std::current_exception();
                }
            },
            Qt::BlockingQueuedConnection);
        if (failure)
            std::rethrow_exception(failure);
        return std::move(*result);
    }
}

// Windows, the screen and the application's own clipboard belong to the GUI thread.
template <typename Work> std::invoke_result_t<Work> RunOnGuiThread(Work&& work) {
    return RunOnThreadOf(QCoreApplication::instance(), std::forward<Work>(work));
}

inline bool IsGuiThread() {
    return QCoreApplication::instance() == nullptr ||
           QCoreApplication::instance()->thread() == QThread::currentThread();
}
