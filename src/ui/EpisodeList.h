// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QComboBox>

class QHelpEvent;

namespace nuv {

// The drop-down of episode titles. Its list shows at most 20 rows and scrolls, whatever the style
// would do (some open a list as tall as the screen). A title that the box or the list cuts short
// is shown whole as its tooltip. Each title reads in its own direction, whatever the window's.
class EpisodeList : public QComboBox {
    Q_OBJECT
public:
    explicit EpisodeList(QWidget* parent = nullptr);

    // True when the box shows its current title cut short.
    bool cutsCurrentTitle() const;
    // The current title as the box and its tooltip show it: in its own direction.
    QString shownText() const;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool showListToolTip(QHelpEvent* event);
};

}  // namespace nuv
