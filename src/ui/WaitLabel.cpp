// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/WaitLabel.h"

#include "platform/player/PlayerEngine.h"

#include <QFontMetrics>
#include <algorithm>

namespace nuv {

namespace {

// Shows the engine's wait state as text: the constructor reads the present state and a signal
// brings later ones, both going through one mapping and one setter. The size hint measures the two
// fixed texts instead of the shown one.
const QString kBuffering = QStringLiteral("Buffering…");
const QString kReconnecting = QStringLiteral("Reconnecting…");

QString textFor(PlayerEngine::Wait wait)
{
    switch (wait) {
        case PlayerEngine::Wait::Buffering:
            return kBuffering;
        case PlayerEngine::Wait::Reconnecting:
            return kReconnecting;
        case PlayerEngine::Wait::None:
            break;
    }
    return {};
}

}  // namespace

WaitLabel::WaitLabel(PlayerEngine& engine, QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    connect(&engine, &PlayerEngine::waitChanged, this, [this](PlayerEngine::Wait wait) { show(textFor(wait)); });
    // The connection brings only later signals, so a wait already under way has to be read here.
    show(textFor(engine.wait()));
}

void WaitLabel::show(const QString& text)
{
    setText(text);
    setAccessibleName(text);
}

QSize WaitLabel::sizeHint() const
{
    const QFontMetrics metrics = fontMetrics();
    // Both texts are measured, as the font decides which is wider.
    const int wide = std::max(metrics.horizontalAdvance(kBuffering), metrics.horizontalAdvance(kReconnecting));
    const QMargins margins = contentsMargins();
    return {wide + margins.left() + margins.right() + 2 * margin(),
            metrics.height() + margins.top() + margins.bottom() + 2 * margin()};
}

}  // namespace nuv
