// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <algorithm>

// Ticks every 10 ms and keeps the largest gap between two ticks (and the time of the whole run).
class TickGaps {
public:
    TickGaps()
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            largest_ = std::max(largest_, now - last_);
            last_ = now;
            ++ticks_;
        });
        timer_.setTimerType(Qt::PreciseTimer);
        clock_.start();
        timer_.start(10);
    }
    // Counts the time since the last tick too, so that a run ending in a long slice is not missed.
    double largestMs() const { return double(std::max(largest_, clock_.nsecsElapsed() - last_)) / 1e6; }
    double elapsedMs() const { return double(clock_.nsecsElapsed()) / 1e6; }
    int ticks() const { return ticks_; }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 largest_ = 0;
    int ticks_ = 0;
};
