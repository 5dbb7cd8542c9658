// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QIcon>

class QPalette;

namespace nuv {

enum class PlayerMark { Play, Pause, Stop };

// The icon of a player button for a palette: the icon theme's own (media-playback-start, -pause,
// -stop) where the theme has it and it stands out as a drawn one would, otherwise drawn in the
// palette's button text, and dimmer when the button cannot act. `side` is the size it is shown at.
QIcon playerMarkIcon(PlayerMark mark, const QPalette& palette, int side);

}  // namespace nuv
