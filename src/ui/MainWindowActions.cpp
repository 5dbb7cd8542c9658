// SPDX-License-Identifier: GPL-3.0-or-later

// How the user's actions are taken: none behind a box, held while a handler waits and taken up
// after it; and the ways out (Exit?, Ctrl+Q, a quit signal).

#include "platform/gui/RunOffGuiThread.h"
#include "platform/net/HttpClient.h"
#include "ui/Dialogs.h"
#include "ui/DownloadWindow.h"
#include "ui/MainWindow.h"
#include "ui/RunGuarded.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <utility>

namespace nuv {

void MainWindow::runAction(const std::function<void()>& handler)
{
    if (QApplication::activeModalWidget())
        return;
    if (waiting_) {
        heldActions_.push_back(handler);
        return;
    }
    runGuarded(handler);
}

MainWindow::WaitMark::WaitMark(MainWindow& window) : window_(window), before_(std::exchange(window.waiting_, true)) {}

// Once the last wait is over, the held actions come after the handler that waited, as held input does.
MainWindow::WaitMark::~WaitMark()
{
    window_.waiting_ = before_;
    if (!before_ && !window_.heldActions_.empty())
        QMetaObject::invokeMethod(
            &window_, [w = &window_] { w->takeUpHeldActions(); }, Qt::QueuedConnection);
}

void MainWindow::takeUpHeldActions()
{
    for (const std::function<void()>& action : std::exchange(heldActions_, {}))
        runAction(action);
}

void MainWindow::waitFor(const std::function<void()>& work)
{
    const WaitMark waiting(*this);
    runOffGuiThread(work);
}

// exit() rather than quit(): quit() would close the window first, and that asks "Exit?".
void MainWindow::quitWithoutAsking()
{
    HttpClient::abandonAll();  // a feed load or probe under way ends now, not at its limit
    downloadWindow_->cancelForExit();
    QCoreApplication::exit(0);
}

bool MainWindow::confirmExit()
{
    return Dialogs::askYesNo("Exit?", Dialogs::Icon::Confirmation);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // The desktop's close button is not input to the window, so it can come while a handler
    // waits; like any other action it is taken up after the wait.
    if (waiting_) {
        runAction([this] { close(); });
        event->ignore();
        return;
    }
    bool canClose = false;
    runGuarded([&] { canClose = confirmExit(); });
    if (!canClose) {
        event->ignore();
        return;
    }
    downloadWindow_->cancelForExit();
    event->accept();
}

void MainWindow::keyPressEvent(QKeyEvent* event)
{
    // Space comes here only when the focused control has no use for it.
    if (event->key() == Qt::Key_Space && !(event->modifiers() & ~Qt::KeypadModifier)) {
        if (!event->isAutoRepeat())
            runAction([this] { onPlayPausePressed(); });
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace nuv
