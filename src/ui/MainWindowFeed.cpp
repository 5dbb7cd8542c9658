// SPDX-License-Identifier: GPL-3.0-or-later

// The feed flow (load, reload, the list) and the episode check that Select and Download begin with.

#include "core/Error.h"
#include "core/UrlText.h"
#include "platform/net/FeedFetch.h"
#include "platform/net/HttpClient.h"
#include "platform/xml/XmlDocument.h"
#include "ui/Dialogs.h"
#include "ui/EpisodeList.h"
#include "ui/FeedTextView.h"
#include "ui/MainWindow.h"

#include <utility>

namespace nuv {

namespace {

QString toQString(const std::string& s)
{
    return QString::fromStdString(s);
}

}  // namespace

void MainWindow::loadFeed(const QString& feedUrl)
{
    const std::string url = feedUrl.toStdString();
    const NetTimeouts timeouts = settings_.timeouts;
    // Fetched and walked off the GUI thread; the document lives only for the walk, so a large
    // feed is never held next to the views.
    FeedContents feed;
    waitFor([&] { feed = readFeed(fetchXmlDocument(url, timeouts).documentElement()); });
    if (!feed.hasItemNode) {
        Dialogs::showMessage("Cannot find item node");
        return;
    }

    settings_.feedUrl = feedUrl;
    // A podcast is open now, even if one of its entries fails to read below.
    episodeList_->setPlaceholderText(QString());
    feedText_->setFeedText({});
    episodes_.clear();
    episodeList_->clear();

    // An entry that failed to read still leaves the ones before it listed, with none selected.
    episodes_ = std::move(feed.episodes);
    podcast_ = std::move(feed.podcast);
    QStringList titles;
    QStringList lines;
    titles.reserve(static_cast<qsizetype>(episodes_.size()));
    lines.reserve(2 * static_cast<qsizetype>(episodes_.size()));
    for (const Episode& episode : episodes_) {
        // The diagnostic view shows the title as read; elsewhere a pretty-printed feed's line
        // breaks and indentation are one space.
        const QString title = toQString(episode.title);
        lines << title << toQString(withoutPassword(episode.url));
        titles << title.simplified();
    }
    showEpisodes(titles, lines, feed.error || titles.isEmpty() ? -1 : 0);
    if (feed.error)
        throw *feed.error;
}

void MainWindow::showEpisodes(const QStringList& titles, const QStringList& lines, int selected)
{
    feedText_->setFeedText(lines.join('\n'));
    episodeList_->addItems(titles);
    episodeList_->setCurrentIndex(selected);
}

void MainWindow::onReloadClicked()
{
    if (!settings_.feedUrl.isEmpty())
        loadFeed(settings_.feedUrl);
}

int MainWindow::selectedIndex() const
{
    const int i = episodeList_->currentIndex();
    return i >= 0 && i < static_cast<int>(episodes_.size()) ? i : -1;
}

bool MainWindow::probeEnclosure(const std::string& url, std::uint64_t* announcedLength)
{
    const HttpClient client(settings_.timeouts);
    try {
        std::uint64_t length = 0;
        waitFor([&] { length = client.head(url); });
        if (announcedLength)
            *announcedLength = length;
        return true;
    } catch (const Error& e) {
        Dialogs::showMessage("It doesn't connect internet or target file is not exits.\n\n" +
                             toQString(withoutPassword(url)) + "\r\r" + QString::fromUtf8(e.what()));
        return false;
    }
}

}  // namespace nuv
