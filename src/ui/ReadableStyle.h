// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QProxyStyle>

namespace nuv {

// The desktop's style, with a keyboard focus ring that stands out on any theme: a solid line in
// the palette's highlight, moved as far as needed to stand 3:1 against the window and the buttons.
// Where the style shows focus only once the keyboard has been used (Fusion), so does the ring.
class ReadableStyle : public QProxyStyle {
    Q_OBJECT
public:
    using QProxyStyle::QProxyStyle;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override;

    // Puts the application's style behind a ReadableStyle, unless it is one already.
    static void useForApplication();
    // The name of the desktop's style behind the application's, which a proxy does not carry.
    static QString desktopStyleName();

private:
    bool showsFocus(const QStyleOption& option) const;
    void drawRing(const QRect& ring, const QPalette& palette, QPainter* painter) const;

    // Whether the control being drawn had its ring drawn through the focus frame.
    mutable bool ringDrawn_ = false;
};

}  // namespace nuv
