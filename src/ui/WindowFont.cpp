// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/WindowFont.h"

#include <QStringList>

namespace nuv {

// Sized in pixels rather than points, so the screen's DPI leaves the text size alone.
QFont windowFont()
{
    QFont font;
    font.setFamilies({"Tahoma", "Liberation Sans", "Arimo", "Arial", "DejaVu Sans"});
    font.setPixelSize(11);
    return font;
}

}  // namespace nuv
