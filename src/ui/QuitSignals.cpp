// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/QuitSignals.h"

#include <QSocketNotifier>

#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstddef>

namespace nuv {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr std::size_t kSignalCount = std::size(kSignals);

// The handler may only do what is safe inside a signal: it writes one byte, and the event loop
// reads it.
int pipeEnds[2] = {-1, -1};
volatile std::sig_atomic_t quitting = 0;
// What each signal did before, to be put back; whether we took it over.
struct sigaction earlier[kSignalCount];
bool handled[kSignalCount] = {};

void onSignal(int signal)
{
    const int saved = errno;
    if (quitting) {
        // Asked twice: the clean path is stuck or too slow. The default action ends the program as
        // soon as this handler returns and the signal is unblocked.
        struct sigaction fallback = {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        sigaction(signal, &fallback, nullptr);
        raise(signal);
    } else {
        quitting = 1;
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(pipeEnds[1], &byte, 1);
    }
    errno = saved;
}

// Takes over each signal the launcher did not set to be ignored.
void takeOver()
{
    struct sigaction action = {};
    action.sa_handler = &onSignal;
    sigemptyset(&action.sa_mask);
    for (const int signal : kSignals)
        sigaddset(&action.sa_mask, signal);  // one handler at a time, so only one decides
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kSignalCount; ++i) {
        handled[i] = false;
        if (sigaction(kSignals[i], nullptr, &earlier[i]) != 0 || earlier[i].sa_handler == SIG_IGN)
            continue;
        handled[i] = sigaction(kSignals[i], &action, nullptr) == 0;
    }
}

void giveBack()
{
    for (std::size_t i = 0; i < kSignalCount; ++i) {
        if (handled[i])
            sigaction(kSignals[i], &earlier[i], nullptr);
        handled[i] = false;
    }
}

}  // namespace

QuitSignals::QuitSignals(QObject* parent) : QObject(parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pipeEnds) != 0)
        return;  // the signals keep the actions they had
    quitting = 0;
    notifier_ = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &QuitSignals::onReadable);
    takeOver();
}

QuitSignals::~QuitSignals()
{
    if (!notifier_)
        return;
    giveBack();
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    pipeEnds[0] = pipeEnds[1] = -1;
}

void QuitSignals::onReadable()
{
    char bytes[16];
    while (::read(pipeEnds[0], bytes, sizeof bytes) > 0) {
    }
    arrived_ = true;
    emit arrived();
}

}  // namespace nuv
