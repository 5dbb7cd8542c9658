// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QLabel>

namespace nuv {

class PlayerEngine;

// Says what the player waits for: "Buffering…" while it waits for data, "Reconnecting…" while it
// waits out an outage, nothing otherwise. Its accessible name is its text, so a screen reader
// hears each change. It keeps the width of its longest text, so the window does not move.
class WaitLabel : public QLabel {
    Q_OBJECT
public:
    explicit WaitLabel(PlayerEngine& engine, QWidget* parent = nullptr);

    // The room its longest text needs in its font.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

private:
    void show(const QString& text);
};

}  // namespace nuv
