// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QProgressBar>

namespace nuv {

// The playback bar, which doubles as a seek bar: it reports the pointer's x as it moves (no
// button needed), leaves and presses. An empty range (max 0, before anything is open) paints
// as an empty bar rather than Qt's busy animation.
class SeekBar : public QProgressBar {
    Q_OBJECT
public:
    explicit SeekBar(QWidget* parent = nullptr);

signals:
    void mouseMoved(int x);
    void mouseLeft();
    void mousePressed(int x);

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace nuv
