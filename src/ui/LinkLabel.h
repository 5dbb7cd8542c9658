// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QLabel>

namespace nuv {

// A line of plain text that acts as a link: a left click, or Return, Enter or Space while it has
// the focus, activates it at once. Assistive technology sees a link named by its text, with a
// press action.
class LinkLabel : public QLabel {
    Q_OBJECT
public:
    explicit LinkLabel(const QString& text, QWidget* parent = nullptr);

signals:
    void activated();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace nuv
