// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QLabel>

namespace nuv {

// A line of plain text that acts as a link: a left click, or Return, Enter or Space while it has
// the focus, activates it at once. Assistive technology sees a link named by its text, with a
// press action. Its text has the palette's link colour, brought to a readable contrast with the
// window's background where the palette's own falls short.
class LinkLabel : public QLabel {
    Q_OBJECT
public:
    explicit LinkLabel(const QString& text, QWidget* parent = nullptr);

    // The colour a link is shown in on `palette`'s window background.
    static QColor readableLinkColour(const QPalette& palette, QPalette::ColorGroup group = QPalette::Active);

signals:
    void activated();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void useReadableLinkColour();

    bool recolouring_ = false;
};

}  // namespace nuv
