// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QWidget>
#include <functional>

class QToolButton;

namespace nuv {

class DesignScale;
class PlayerEngine;

// The player's button bar, 85×24 at the drawn font size: Play, Pause and Stop (accessible names "Play", "Pause",
// "Stop"), a group named "Player" for assistive technology. Each button is enabled when the
// engine would act on it and drives the engine; the bar follows the engine whoever else drives
// it. The bar takes its place in the window's tab order as a whole; Tab visits each enabled
// button. It reaches the engine only through connections, which end with either of them, and a
// pointer that knows when the engine is gone, so the two may be destroyed in any order.
class PlayerBar : public QWidget {
    Q_OBJECT
public:
    // Runs a press on the engine, or drops it when no action may start now.
    using Guard = std::function<void(const std::function<void()>& press)>;

    explicit PlayerBar(PlayerEngine& engine, QWidget* parent = nullptr);

    // Sizes the buttons and their icons for a font; the bar takes a fixed size from them.
    void fitTo(const DesignScale& scale);

    // Every press (a click, a key, a screen reader's press) goes through `guard`; until one is set,
    // presses act at once.
    void setGuard(Guard guard) { guard_ = std::move(guard); }

protected:
    void changeEvent(QEvent* event) override;

private:
    // Draws Play, Pause and Stop in the palette's colours.
    void showMarks();
    QToolButton* addButton(const char* name, const QString& accessibleName);
    void showState(const PlayerEngine& engine);

    QToolButton* playButton_;
    QToolButton* pauseButton_;
    QToolButton* stopButton_;
    Guard guard_ = [](const std::function<void()>& press) { press(); };
};

}  // namespace nuv
