// SPDX-License-Identifier: GPL-3.0-or-later

// The window's arrangement: its rows at the current font and scale, redone when either changes.

#include "ui/ClockLabel.h"
#include "ui/DesignScale.h"
#include "ui/EpisodeList.h"
#include "ui/FeedTextView.h"
#include "ui/LinkLabel.h"
#include "ui/MainWindow.h"
#include "ui/PlayerBar.h"
#include "ui/WaitLabel.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>
#include <algorithm>

namespace nuv {

// Three rows: the buttons around the episode list; the player, the seek bar and the two clocks;
// the link. Each length is the drawing's at the current font, or what a caption needs, whichever
// is larger; the list and the seek bar take the width that is left. The window then has exactly
// the size its rows need, and the user cannot change it.
void MainWindow::arrangeControls()
{
    delete layout();
    const DesignScale scale(*this);
    const auto captioned = [&](QPushButton* button, QSize drawn) {
        button->setFixedSize(scale.fit(drawn, DesignScale::text(*button, button->text()), {8, 8}));
    };
    captioned(reloadButton_, {50, 23});
    captioned(selectButton_, {44, 23});
    captioned(downloadButton_, {58, 23});
    episodeList_->setMinimumWidth(scale(432));
    episodeList_->setFixedHeight(scale.fit({0, 21}, {0, episodeList_->fontMetrics().height()}, {0, 8}).height());
    episodeList_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    playerBar_->fitTo(scale);
    seekBar_->setMinimumWidth(scale(455));
    seekBar_->setFixedHeight(std::max(scale(24), playerBar_->height()));
    seekBar_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    const QSize clock = scale.fit({44, 13}, DesignScale::text(*elapsedLabel_, "00:00:00"));
    elapsedLabel_->setFixedSize(clock);
    lengthLabel_->setFixedSize(clock);
    homepageLink_->setFixedSize(scale.fit({148, 13}, DesignScale::text(*homepageLink_, homepageLink_->text())));

    auto* topRow = new QHBoxLayout;
    topRow->setContentsMargins(scale(1), scale(1), scale(2), 0);
    topRow->setSpacing(0);
    topRow->addWidget(reloadButton_, 0, Qt::AlignVCenter);
    topRow->addSpacing(scale(2));
    topRow->addWidget(episodeList_, 1, Qt::AlignVCenter);
    topRow->addSpacing(scale(1));
    topRow->addWidget(selectButton_, 0, Qt::AlignVCenter);
    topRow->addWidget(downloadButton_, 0, Qt::AlignVCenter);

    // The clocks stand one above the other as high as the bar. At the drawn size the two lines
    // need a little more than that, and share the two pixels that their digits leave empty.
    const int rowHeight = seekBar_->height();
    const int shared = scale.factor() > 1.0 ? 0 : std::clamp(2 * clock.height() - rowHeight, 0, 2);
    auto* clocks = new QGridLayout;
    clocks->setContentsMargins(0, 0, 0, 0);
    clocks->setSpacing(0);
    clocks->addWidget(elapsedLabel_, 0, 0, 2, 1, Qt::AlignTop);
    clocks->addWidget(lengthLabel_, 1, 0, 2, 1, Qt::AlignBottom);
    clocks->setRowMinimumHeight(0, clock.height() - shared);
    clocks->setRowMinimumHeight(1, shared);
    clocks->setRowMinimumHeight(2, clock.height() - shared);

    auto* playerRow = new QHBoxLayout;
    playerRow->setContentsMargins(scale(1), scale(1), scale(2), 0);
    playerRow->setSpacing(0);
    playerRow->addWidget(playerBar_, 0, Qt::AlignVCenter);
    playerRow->addSpacing(scale(1));
    playerRow->addWidget(seekBar_, 1, Qt::AlignVCenter);
    playerRow->addSpacing(scale(2));
    playerRow->addLayout(clocks);

    auto* linkRow = new QHBoxLayout;
    linkRow->setContentsMargins(scale(2), scale(3), scale(2), scale(3));
    linkRow->addWidget(homepageLink_, 0, Qt::AlignLeft | Qt::AlignVCenter);
    linkRow->addStretch(1);
    linkRow->addWidget(waitLabel_, 0, Qt::AlignRight | Qt::AlignVCenter);

    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    rows->addLayout(topRow);
    rows->addLayout(playerRow);
    rows->addLayout(linkRow);
    rows->activate();
    // Never wider than the screen: the list and the seek bar give up what the window lacks.
    const int excess = rows->totalMinimumSize().width() - availableWidth(*this);
    if (excess > 0) {
        for (QWidget* yielding : {static_cast<QWidget*>(episodeList_), static_cast<QWidget*>(seekBar_)})
            yielding->setMinimumWidth(std::max(scale(100), yielding->minimumWidth() - excess));
        rows->activate();
    }
    setFixedSize(rows->totalMinimumSize());
    rows->setGeometry(rect());  // now, not when first shown: the controls' sizes are read before that
    feedText_->setGeometry(-5, height() + 2, width() - 3, scale(376));
}

void MainWindow::changeEvent(QEvent* event)
{
    // The desktop's font changed: the window takes it, as its message boxes do.
    if (event->type() == QEvent::FontChange && layout())
        arrangeControls();
    QWidget::changeEvent(event);
}

void MainWindow::showEvent(QShowEvent* event)
{
    // Now the window's frame and its screen are known, which its width must leave room for.
    if (!event->spontaneous())
        arrangeControls();
    QWidget::showEvent(event);
}

}  // namespace nuv
