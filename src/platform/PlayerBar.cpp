// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/PlayerBar.h"

#include "platform/PlayerEngine.h"

#include <QStyle>
#include <QToolButton>

namespace nuv {

// Three buttons in a row drive the engine directly, and the bar keeps no playback state itself: a
// click calls the engine, whose stateChanged leads back to showState, which asks it afresh what to
// enable.
PlayerBar::PlayerBar(PlayerEngine& engine, QWidget* parent)
    : QWidget(parent),
      engine_(engine),
      playButton_(addButton("playButton", "Play", 0, 28)),
      pauseButton_(addButton("pauseButton", "Pause", 28, 28)),
      stopButton_(addButton("stopButton", "Stop", 56, 29))
{
    playButton_->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    pauseButton_->setIcon(style()->standardIcon(QStyle::SP_MediaPause));
    stopButton_->setIcon(style()->standardIcon(QStyle::SP_MediaStop));
    // The buttons sit edge to edge without a layout: 28 + 28 + 29 = 85.
    resize(85, 24);

    connect(playButton_, &QToolButton::clicked, &engine_, &PlayerEngine::play);
    connect(pauseButton_, &QToolButton::clicked, &engine_, &PlayerEngine::pause);
    connect(stopButton_, &QToolButton::clicked, &engine_, &PlayerEngine::stop);
    connect(&engine_, &PlayerEngine::stateChanged, this, &PlayerBar::showState);
    // stateChanged tells only later changes; an engine with nothing open leaves all three
    // disabled.
    showState();
}

QToolButton* PlayerBar::addButton(const char* name, const QString& accessibleName, int left, int width)
{
    auto* button = new QToolButton(this);
    button->setObjectName(name);
    button->setAccessibleName(accessibleName);
    button->setGeometry(left, 0, width, 24);
    // Tab reaches the button, but a click leaves the keyboard focus where it was.
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

void PlayerBar::showState()
{
    playButton_->setEnabled(engine_.canPlay());
    pauseButton_->setEnabled(engine_.canPause());
    stopButton_->setEnabled(engine_.canStop());
}

}  // namespace nuv
