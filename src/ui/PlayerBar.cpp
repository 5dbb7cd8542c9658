// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/PlayerBar.h"

#include "platform/player/PlayerEngine.h"
#include "ui/Accessible.h"
#include "ui/DesignScale.h"
#include "ui/PlayerMarks.h"

#include <QAccessibleWidget>
#include <QEvent>
#include <QHBoxLayout>
#include <QPointer>
#include <QStyle>
#include <QToolButton>
#include <algorithm>

namespace nuv {

namespace {

// Lays three tool buttons in a row of fixed size and ties them to a PlayerEngine in both
// directions. A click goes through guard_ to the engine's play, pause or stop; the engine's
// stateChanged comes back to showState(), which enables the buttons and keeps the focus in the
// bar. fitTo() sizes everything and ends in showMarks(), which runs again when the palette or the
// style changes.
class PlayerBarAccessible : public QAccessibleWidget {
public:
    explicit PlayerBarAccessible(PlayerBar* bar) : QAccessibleWidget(bar, QAccessible::Grouping) {}
};

}  // namespace

// The buttons are made in the order Play, Pause, Stop, which Qt also takes as their tab order. The
// members are initialised in the order of their declaration, so the header's order matters here.
PlayerBar::PlayerBar(PlayerEngine& engine, QWidget* parent)
    : QWidget(parent),
      playButton_(addButton("playButton", "Play")),
      pauseButton_(addButton("pauseButton", "Pause")),
      stopButton_(addButton("stopButton", "Stop"))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (QToolButton* button : {playButton_, pauseButton_, stopButton_})
        row->addWidget(button);
    useAccessibleInterface<PlayerBar, PlayerBarAccessible>();
    setAccessibleName("Player");
    // A compound for the tab order: the bar stands for its buttons, and is never a stop itself.
    setFocusPolicy(Qt::TabFocus);
    setFocusProxy(playButton_);
    fitTo(DesignScale(*this));

    // Turns null when the engine is destroyed. The test sits inside the press, so it is made when
    // the guard runs the press, not when the click comes.
    const QPointer<PlayerEngine> player(&engine);
    const auto drive = [this, player](QToolButton* button, void (PlayerEngine::*act)()) {
        connect(button, &QToolButton::clicked, this, [this, player, act] {
            guard_([player, act] {
                if (player)
                    (player.data()->*act)();
            });
        });
    };
    drive(playButton_, &PlayerEngine::play);
    drive(pauseButton_, &PlayerEngine::pause);
    drive(stopButton_, &PlayerEngine::stop);
    connect(&engine, &PlayerEngine::stateChanged, this, [this, &engine] { showState(engine); });
    // The signal tells only of later changes, so the first state is read here.
    showState(engine);
}

QToolButton* PlayerBar::addButton(const char* name, const QString& accessibleName)
{
    auto* button = new QToolButton(this);
    button->setObjectName(name);
    button->setAccessibleName(accessibleName);
    // Tab alone gives the focus; a mouse click leaves it where it was.
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

void PlayerBar::fitTo(const DesignScale& scale)
{
    const int iconSide = scale(style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this));
    // The drawn sizes are minimums, and a large icon pushes them up. With a scale of 1, a 16 pixel
    // icon gives height 24 and widths 28, 28 and 29, 85 in all; a 22 pixel icon gives height 30
    // and three widths of 34.
    const int height = std::max(scale(24), iconSide + 2 * scale(4));
    const int widths[] = {28, 28, 29};
    int i = 0;
    for (QToolButton* button : {playButton_, pauseButton_, stopButton_}) {
        button->setIconSize({iconSide, iconSide});
        button->setFixedSize(std::max(scale(widths[i++]), iconSide + 2 * scale(6)), height);
    }
    // Lays the row out at once, so that the bar's fixed size comes from the new button sizes.
    layout()->activate();
    setFixedSize(layout()->totalMinimumSize());
    showMarks();
}

void PlayerBar::showMarks()
{
    const int side = playButton_->iconSize().width();
    playButton_->setIcon(playerMarkIcon(PlayerMark::Play, palette(), side));
    pauseButton_->setIcon(playerMarkIcon(PlayerMark::Pause, palette(), side));
    stopButton_->setIcon(playerMarkIcon(PlayerMark::Stop, palette(), side));
}

void PlayerBar::changeEvent(QEvent* event)
{
    // A new theme: the marks take its colours.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        showMarks();
    QWidget::changeEvent(event);
}

void PlayerBar::showState(const PlayerEngine& engine)
{
    // Noted before any button is disabled, because Qt moves the focus off a widget as it is
    // disabled.
    QToolButton* focused = nullptr;
    for (QToolButton* button : {playButton_, pauseButton_, stopButton_}) {
        if (button->hasFocus())
            focused = button;
    }
    playButton_->setEnabled(engine.canPlay());
    pauseButton_->setEnabled(engine.canPause());
    stopButton_->setEnabled(engine.canStop());
    // A button that disables itself passes the focus on. Kept in the bar, on Pause while playing
    // and on Play otherwise, the focus lets Space pressed again undo what it did.
    if (!focused || focused->isEnabled())
        return;
    if (pauseButton_->isEnabled())
        pauseButton_->setFocus(Qt::OtherFocusReason);
    else if (playButton_->isEnabled())
        playButton_->setFocus(Qt::OtherFocusReason);
}

}  // namespace nuv
