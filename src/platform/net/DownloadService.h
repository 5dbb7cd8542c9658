// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/Transfer.h"
#include "platform/net/NetTimeouts.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <thread>

namespace nuv {

// Transfers a URL to a file, one transfer at a time, on a worker thread of its own: the thread that
// owns this object never waits for the network or the disk. The worker alone touches the
// connection and the file; what it has to say arrives as the signals below, queued to the owner's
// thread.
//
// The file appears at the path only once the whole body has arrived and is on disk; until then an
// existing file there stays as it was, and a transfer that fails or is cancelled leaves nothing.
class DownloadService : public QObject {
    Q_OBJECT
public:
    explicit DownloadService(NetTimeouts timeouts = {}, QObject* parent = nullptr);
    // Stops a running transfer and waits for its worker.
    ~DownloadService() override;

    // Starts transferring `url` (http or https, up to 10 redirects followed) to the file `path`.
    // `announcedLength` is the file's length as the episode check was told it, 0 when unknown: a
    // body with no framing of its own (neither a length nor chunks, ended by the connection's
    // close) that ends before it is taken for a dropped connection. A framed body ends where its
    // framing says.
    // Does nothing and returns false while a transfer runs.
    //
    // A connection that resets, closes early or stalls is taken up again from the bytes already
    // written, asking for the rest only if the file is unchanged (If-Range); a server that sends
    // the whole file instead starts it again from zero, and the progress goes back with it, as does
    // a server that can serve nothing from there (416) unless the file is complete as it stands.
    // NetTimeouts says how often and after what pauses.
    bool start(const QString& url, const QString& path, quint64 announcedLength = 0);
    // Asks the running transfer to stop; the worker sees it within one report. A transfer whose
    // file is already saved still ends Completed.
    void cancel();
    // Cancels and waits for the worker to end, its file dropped. No signal of that transfer follows.
    void stop();
    // From start() until finished() has been emitted (or stop()).
    bool isRunning() const { return running_; }

signals:
    // About every 50 ms while the transfer runs, also while the server is silent, and once more
    // when the whole body has arrived: the bytes so far and the announced total (0 when unknown).
    void progressed(quint64 received, quint64 total);
    // The connection dropped and the next try starts in `secondsLeft` seconds, told whenever the
    // count changes; 0 as it starts. progressed() goes on meanwhile with the same count.
    void waiting(int secondsLeft);
    // `reason` says what went wrong, for the user to tell a full disk from a dead server; empty
    // when the transfer completed or was cancelled.
    void finished(nuv::TransferResult result, const QString& reason);

private:
    void run(QByteArray url, QString path, quint64 announcedLength, quint64 generation);

    const NetTimeouts timeouts_;
    std::thread worker_;
    std::atomic<bool> cancelled_{false};
    bool running_ = false;
    // Tells the reports of a stopped transfer, still queued, from those of the next one.
    quint64 generation_ = 0;
};

}  // namespace nuv
