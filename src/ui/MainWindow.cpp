// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/MainWindow.h"

#include "core/Error.h"
#include "core/UrlText.h"
#include "platform/desktop/AppInfo.h"
#include "platform/desktop/Handover.h"
#include "platform/gui/RunOffGuiThread.h"
#include "platform/net/FeedFetch.h"
#include "platform/net/HttpClient.h"
#include "platform/net/LibraryInit.h"
#include "platform/player/PlayerEngine.h"
#include "platform/xml/XmlDocument.h"
#include "ui/Accessible.h"
#include "ui/ClockLabel.h"
#include "ui/DesignScale.h"
#include "ui/Dialogs.h"
#include "ui/DownloadWindow.h"
#include "ui/EpisodeList.h"
#include "ui/FeedTextView.h"
#include "ui/FrameAccessible.h"
#include "ui/LinkLabel.h"
#include "ui/PlayerBar.h"
#include "ui/ReadableStyle.h"
#include "ui/RunGuarded.h"
#include "ui/StartupFailure.h"
#include "ui/WaitLabel.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

namespace nuv {

namespace {

QString toQString(const std::string& s)
{
    return QString::fromStdString(s);
}

template <class Control>
Control* named(Control* control, const char* name)
{
    control->setObjectName(name);
    return control;
}

}  // namespace

MainWindow::MainWindow(MainSettings settings, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      appName_("NUV"),
      versionText_(programVersion()),
      programFolder_(settings.programFolder.isEmpty() ? programFolder() : settings.programFolder),
      settings_(std::move(settings))
{
    useAccessibleInterface<MainWindow, FrameAccessible>();
    ReadableStyle::useForApplication();
    initLibraries();
    buildControls();
    connectControls();
    setWindowTitle(QString("%1 - v%2").arg(appName_, versionText_));
    Dialogs::setApplicationTitle(appName_);
    Dialogs::setOwner(this);
    if (!settings_.desktopId.isEmpty()) {
        taskbar_ = Taskbar::create(settings_.desktopId);
        mediaControls_ = MediaControls::create(*player_, settings_.desktopId);
    }
    if (mediaControls_)
        connect(mediaControls_.get(), &MediaControls::raiseRequested, this, &MainWindow::onRaiseRequested);
    if (settings_.feedUrl.isEmpty()) {
        episodeList_->setPlaceholderText("Open a podcast: Ctrl+O, or paste or drop its address here");
    } else {
        try {
            loadFeed(settings_.feedUrl);
        } catch (const Error& e) {
            throw FeedUnavailable(e.what());
        }
    }
    // Only a window that opened takes addresses from later starts.
    acceptHandovers();
}

MainWindow::~MainWindow() = default;

void MainWindow::buildControls()
{
    elapsedLabel_ = named(new ClockLabel("Elapsed", "00:00:00", this), "elapsedLabel");
    lengthLabel_ = named(new ClockLabel("Length", "00:00:00", this), "lengthLabel");
    homepageLink_ = named(new LinkLabel(settings_.homepage, this), "homepageLink");
    episodeList_ = named(new EpisodeList(this), "episodeList");

    player_ = new PlayerEngine(settings_.audioOutput, this);
    player_->setObjectName("playerEngine");
    player_->setNetworkTimeout(settings_.timeouts.connect);
    playerBar_ = named(new PlayerBar(*player_, this), "player");
    seekBar_ = named(new SeekBar(this), "seekBar");
    waitLabel_ = named(new WaitLabel(*player_, this), "waitLabel");
    playerBar_->setGuard([this](const std::function<void()>& press) { runAction(press); });
    seekBar_->setRange(0, 0);

    reloadButton_ = named(new QPushButton("Reload", this), "reloadButton");
    downloadButton_ = named(new QPushButton("Download", this), "downloadButton");
    selectButton_ = named(new QPushButton("Select", this), "selectButton");

    // A diagnostic view of what the feed gave; it lies below the window's fixed height.
    feedText_ = named(new FeedTextView(this), "feedText");
    feedText_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    feedText_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    feedText_->setLineWrapMode(QPlainTextEdit::NoWrap);
    feedText_->setTabChangesFocus(false);
    feedText_->setFocusPolicy(Qt::NoFocus);  // nobody can see it, so the focus never goes there

    arrangeControls();

    ticker_ = new QTimer(this);
    ticker_->setObjectName("ticker");
    ticker_->setInterval(1000);

    // Tab goes through the top row, the player's enabled buttons, the seek bar and the link, and
    // round again. The seek bar is a stop only while an episode is open.
    seekBar_->setFocusPolicy(Qt::StrongFocus);
    const QWidgetList tabOrder{episodeList_, reloadButton_, selectButton_, downloadButton_,
                               playerBar_,   seekBar_,      homepageLink_};
    for (qsizetype i = 1; i < tabOrder.size(); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);
    seekBar_->setFocusPolicy(Qt::NoFocus);
    episodeList_->setFocus();  // the window opens where the user starts

    downloadWindow_ = new DownloadWindow(this, settings_.timeouts);
}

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

void MainWindow::connectControls()
{
    connect(reloadButton_, &QPushButton::clicked, this, [this] { runAction([this] { onReloadClicked(); }); });
    connect(selectButton_, &QPushButton::clicked, this, [this] { runAction([this] { onSelectClicked(); }); });
    connect(downloadButton_, &QPushButton::clicked, this, [this] { runAction([this] { onDownloadClicked(); }); });
    connect(homepageLink_, &LinkLabel::activated, this, [this] { runAction([this] { onHomepageClicked(); }); });
    connect(ticker_, &QTimer::timeout, this, [this] { runGuarded([this] { onTick(); }); });
    // While an episode is open the seek bar is a tab stop. The clock runs only while playing:
    // paused, the player tells when the position moves, so a window that plays nothing wakes nobody.
    connect(player_, &PlayerEngine::stateChanged, this, [this](PlayerEngine::State state) {
        seekBar_->setFocusPolicy(state != PlayerEngine::State::Closed ? Qt::StrongFocus : Qt::NoFocus);
        if (state != PlayerEngine::State::Playing)
            ticker_->stop();
        else if (!ticker_->isActive())
            ticker_->start();
    });
    // Queued, so that the box opens after the player has finished telling its news.
    connect(
        player_, &PlayerEngine::connectionLost, this,
        [this](const QString& reason) { runGuarded([&] { onConnectionLost(reason); }); }, Qt::QueuedConnection);
    connect(player_, &PlayerEngine::bufferedUntilChanged, seekBar_, &SeekBar::setBuffered);
    connect(player_, &PlayerEngine::positionMoved, this, [this](int ms) { runGuarded([&] { onPositionMoved(ms); }); });
    connect(player_, &PlayerEngine::lengthChanged, this, [this](int ms) { runGuarded([&] { onLengthChanged(ms); }); });
    connect(seekBar_, &SeekBar::mouseMoved, this, [this](int x) { runGuarded([&] { onSeekBarHovered(x); }); });
    connect(seekBar_, &SeekBar::mouseLeft, this, [this] { runGuarded([this] { onSeekBarLeft(); }); });
    connect(seekBar_, &SeekBar::mousePressed, this, [this](int x) { runGuarded([&] { onSeekBarPressed(x); }); });
    connect(seekBar_, &SeekBar::dragReleased, this, [this](int x) { runGuarded([&] { onSeekBarReleased(x); }); });
    connect(seekBar_, &SeekBar::stepRequested, this,
            [this](int ms) { runAction([this, ms] { onSeekStepRequested(ms); }); });
    connect(seekBar_, &SeekBar::seekRequested, this,
            [this](int ms) { runAction([this, ms] { onSeekRequested(ms); }); });
    addShortcuts();
}

void MainWindow::addShortcuts()
{
    const auto add = [this](const char* name, const QList<QKeySequence>& keys, std::function<void()> handler) {
        auto* action = new QAction(this);
        action->setObjectName(name);
        action->setShortcuts(keys);
        addAction(action);
        connect(action, &QAction::triggered, this, [this, handler] { runAction(handler); });
    };
    add("reloadAction", {Qt::Key_F5, Qt::CTRL | Qt::Key_R}, [this] { onReloadClicked(); });
    add("downloadAction", {Qt::CTRL | Qt::Key_S}, [this] { onDownloadClicked(); });
    add("quitAction", {Qt::CTRL | Qt::Key_Q}, [this] { close(); });
    addOpenActions();
}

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

void MainWindow::onHomepageClicked()
{
    QString site = settings_.homepage;
    while (site.endsWith('/'))
        site.chop(1);
    QUrl page(site + "/search/");
    page.setPath(page.path() + settings_.homepageSearch);  // QUrl percent-encodes the UTF-8 term
    QDesktopServices::openUrl(page);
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
