// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/PodcastLink.h"
#include "platform/desktop/Handover.h"
#include "platform/gui/WaitScope.h"
#include "ui/MainWindow.h"
#include "ui/OpenPodcastDialog.h"
#include "ui/RunGuarded.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QUrl>
#include <optional>

namespace nuv {

namespace {

// The feed address a drag carries: one link from a browser's page (text/uri-list), or a single
// line of text from its address bar; nothing when it carries anything else.
std::optional<QString> droppedAddress(const QMimeData& data)
{
    QString text;
    if (data.hasUrls()) {
        if (data.urls().size() != 1)
            return std::nullopt;
        text = data.urls().constFirst().toString();
    } else if (data.hasText()) {
        text = data.text();
    }
    const GivenFeed given = readGivenFeed(text.toStdString());
    if (given.kind != GivenFeed::Kind::Fetchable)
        return std::nullopt;
    return QString::fromStdString(given.address);
}

}  // namespace

void MainWindow::addOpenActions()
{
    openAction_ = new QAction("&Open Podcast…", this);
    openAction_->setObjectName("openPodcastAction");
    // Ctrl+L as in a browser's address bar.
    openAction_->setShortcuts({Qt::CTRL | Qt::Key_O, Qt::CTRL | Qt::Key_L});
    addAction(openAction_);
    connect(openAction_, &QAction::triggered, this, [this] { runAction([this] { onOpenPodcastRequested(); }); });

    auto* paste = new QAction(this);
    paste->setObjectName("pasteAction");
    paste->setShortcuts(QKeySequence::Paste);
    addAction(paste);
    connect(paste, &QAction::triggered, this, [this] { runAction([this] { onPasteRequested(); }); });
    setAcceptDrops(true);
    // The list has no menu of its own; a right click or the Menu key on it opens the window's.
    episodeList_->setContextMenuPolicy(Qt::NoContextMenu);
}

void MainWindow::acceptHandovers()
{
    if (settings_.desktopId.isEmpty())
        return;
    handover_ = HandoverService::create(settings_.desktopId);
    if (handover_)
        connect(handover_.get(), &HandoverService::addressArrived, this, &MainWindow::openPodcast);
}

void MainWindow::onOpenPodcastRequested()
{
    if (const std::optional<QString> address = OpenPodcastDialog::ask(this))
        loadFeed(*address);
}

// Anything but a podcast's address on the clipboard is left alone.
void MainWindow::onPasteRequested()
{
    const GivenFeed given = readGivenFeed(QGuiApplication::clipboard()->text().toStdString());
    if (given.kind == GivenFeed::Kind::Fetchable)
        loadFeed(QString::fromStdString(given.address));
}

void MainWindow::openPodcast(const QString& address)
{
    // Held while a handler waits or a box is open, as a click is; taken up once it is over.
    runOutsideWaits(this, [this, address] {
        onRaiseRequested();
        const GivenFeed given = readGivenFeed(address.toStdString());
        if (given.kind == GivenFeed::Kind::Empty)
            return;
        runGuarded([&] { loadFeed(QString::fromStdString(given.address)); });
    });
}

void MainWindow::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    menu.addAction(openAction_);
    const WaitScope choosing;
    menu.exec(event->globalPos());
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    if (!waiting_ && !QApplication::activeModalWidget() && droppedAddress(*event->mimeData()))
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event)
{
    const std::optional<QString> address = droppedAddress(*event->mimeData());
    if (!address)
        return;
    event->acceptProposedAction();
    // After the drag's own event has ended: the load waits on the network.
    QMetaObject::invokeMethod(
        this, [this, feed = *address] { runAction([this, feed] { loadFeed(feed); }); }, Qt::QueuedConnection);
}

}  // namespace nuv
