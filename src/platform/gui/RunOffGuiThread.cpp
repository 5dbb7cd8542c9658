// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/gui/RunOffGuiThread.h"

#include "platform/gui/WaitScope.h"

#include <QAbstractEventDispatcher>
#include <QCursor>
#include <QEventLoop>
#include <QGuiApplication>

#include <atomic>
#include <exception>
#include <thread>

namespace nuv {

namespace {

class WaitCursor {
public:
    WaitCursor()
    {
        if (qGuiApp)
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~WaitCursor()
    {
        if (qGuiApp)
            QGuiApplication::restoreOverrideCursor();
    }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace

void runOffGuiThread(const std::function<void()>& work)
{
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher) {
        work();  // no event loop to keep alive
        return;
    }
    const WaitScope waiting;
    const WaitCursor cursor;
    std::atomic<bool> finished = false;
    std::exception_ptr failure;
    std::jthread worker([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        finished = true;
        dispatcher->wakeUp();
    });
    // processEvents rather than exec: once the application is quitting, exec returns at once and
    // would turn this into a busy loop; the worker's wake-up ends each wait instead.
    QEventLoop loop;
    while (!finished)
        loop.processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
    worker.join();
    if (failure)
        std::rethrow_exception(failure);
}

}  // namespace nuv
