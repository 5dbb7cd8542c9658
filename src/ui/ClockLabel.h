// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QLabel>

namespace nuv {

// A clock beside the seek bar. Assistive technology reads it by its accessible name ("Elapsed",
// "Length"), with the time it shows as its value, so the name stays put while the time runs.
class ClockLabel : public QLabel {
    Q_OBJECT
public:
    ClockLabel(const QString& accessibleName, const QString& time, QWidget* parent = nullptr);
};

}  // namespace nuv
