// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/gui/WaitScope.h"

#include <QCoreApplication>
#include <QPointer>

#include <deque>
#include <utility>

namespace nuv {

namespace {

struct PutOff {
    QPointer<QObject> context;
    std::function<void()> action;
};

// GUI thread only.
int depth = 0;
std::deque<PutOff> pending;
bool runQueued = false;

// An action may open a box of its own; those behind it wait until that is answered too.
void runPending()
{
    runQueued = false;
    while (depth == 0 && !pending.empty()) {
        PutOff next = std::move(pending.front());
        pending.pop_front();
        if (next.context)
            next.action();
    }
}

// From the event loop, so that the handler whose wait just ended finishes first.
void queueRun()
{
    if (runQueued || pending.empty() || !QCoreApplication::instance())
        return;
    runQueued = true;
    QMetaObject::invokeMethod(QCoreApplication::instance(), &runPending, Qt::QueuedConnection);
}

}  // namespace

WaitScope::WaitScope()
{
    ++depth;
}

WaitScope::~WaitScope()
{
    if (--depth == 0)
        queueRun();
}

void runOutsideWaits(QObject* context, std::function<void()> action)
{
    if (depth == 0 && pending.empty()) {
        action();
        return;
    }
    pending.push_back({context, std::move(action)});
    if (depth == 0)
        queueRun();
}

}  // namespace nuv
