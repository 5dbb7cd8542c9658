// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QSize>

class QString;
class QWidget;

namespace nuv {

// The windows were drawn for an 11 px font. With the desktop's font they keep that arrangement and
// grow with it: every drawn length is multiplied by how much larger the font is, and never shrinks
// below the drawing. A control that holds text is also at least as large as its text needs, so a
// wide face at the drawn size does not cut a caption.
class DesignScale {
public:
    // From the widget's font as it is now.
    explicit DesignScale(const QWidget& widget);

    double factor() const { return factor_; }
    // A length of the drawing at this font.
    int operator()(int drawnPixels) const;
    // A size of the drawing at this font, at least `content` plus the drawn `padding` around it.
    QSize fit(QSize drawn, QSize content = {}, QSize padding = {}) const;
    // What a line of `text` takes in the font of `control`.
    static QSize text(const QWidget& control, const QString& text);

private:
    double factor_;
};

// The width a window may take on its screen, its frame left out.
int availableWidth(const QWidget& window);

}  // namespace nuv
