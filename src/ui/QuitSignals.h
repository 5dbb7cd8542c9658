// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QObject>

class QSocketNotifier;

namespace nuv {

// SIGTERM, SIGINT and SIGHUP (the session logging out, Ctrl+C, the terminal closing) brought to the
// GUI thread as a Qt signal, so that the program ends through its own clean path instead of being
// killed in the middle of a transfer. A signal that the launcher set to be ignored (nohup) stays
// ignored. Once one has come, the next one ends the program at once by its default action: a quit
// that hangs (a flush on a stuck network file system) can still be cut short. One object at a time;
// the actions that were there before come back when it goes.
class QuitSignals : public QObject {
    Q_OBJECT
public:
    explicit QuitSignals(QObject* parent = nullptr);
    ~QuitSignals() override;

    // True once one of the signals has come, also before anyone listened.
    bool hasArrived() const { return arrived_; }

signals:
    void arrived();

private:
    void onReadable();

    QSocketNotifier* notifier_ = nullptr;
    bool arrived_ = false;
};

}  // namespace nuv
