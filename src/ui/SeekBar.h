// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QProgressBar>

namespace nuv {

// The playback bar, which doubles as a seek bar: it reports the pointer's x as it moves (no
// button needed), leaves and presses. The x counts from where the fill starts, which is the right
// edge in a right-to-left layout, so that the time under the pointer matches the fill. Held down
// with the left button, the bar is dragged: it still reports the moves, and the release where it
// ends. Beyond the position it shows, paler, how far the medium has arrived. An empty range (max
// 0, before anything is open) paints as an empty bar rather than Qt's busy animation.
//
// For the keyboard and assistive technology it is a slider named "Position" whose value is the
// bar's value: Left/Right ask for a 5 s step, Page Down/Page Up for 30 s, Home for the start,
// and a screen reader that sets the value asks to seek there. It only asks; the owner decides.
// Space and every other key go on to the parent.
class SeekBar : public QProgressBar {
    Q_OBJECT
public:
    explicit SeekBar(QWidget* parent = nullptr);

    // How far the medium has arrived, on the bar's scale; nothing is shown below the value.
    void setBuffered(int ms);
    int buffered() const { return buffered_; }

signals:
    void mouseMoved(int x);
    void mouseLeft();
    void mousePressed(int x);
    // The left button, pressed on the bar, let go at `x`.
    void dragReleased(int x);
    // A jump by `ms` from where playback is (negative: back).
    void stepRequested(int ms);
    // A jump to `ms` from the start.
    void seekRequested(int ms);

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int fromStart(const QMouseEvent& event) const;

    int buffered_ = 0;
    bool dragging_ = false;
};

}  // namespace nuv
