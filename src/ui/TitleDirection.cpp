// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/TitleDirection.h"

namespace nuv {

namespace {

// Wraps a title in invisible direction marks, one at each end, when its direction differs from the
// line's.
constexpr QChar kLeftToRightMark(0x200E);
constexpr QChar kRightToLeftMark(0x200F);

}  // namespace

QString inOwnDirection(const QString& title, Qt::LayoutDirection around)
{
    // A title without strong characters, even an empty one, counts as left-to-right.
    const bool rightToLeft = title.isRightToLeft();
    if (rightToLeft == (around == Qt::RightToLeft))
        return title;
    const QChar mark = rightToLeft ? kRightToLeftMark : kLeftToRightMark;
    return mark + title + mark;
}

}  // namespace nuv
