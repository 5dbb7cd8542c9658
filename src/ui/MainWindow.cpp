// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/MainWindow.h"

#include "core/Error.h"
#include "platform/desktop/AppInfo.h"
#include "platform/desktop/Handover.h"
#include "platform/net/LibraryInit.h"
#include "platform/player/PlayerEngine.h"
#include "ui/Accessible.h"
#include "ui/ClockLabel.h"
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
#include <QComboBox>
#include <QDesktopServices>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <utility>

namespace nuv {

namespace {

// Builds the main window and routes what its controls, shortcuts and player report to handlers.
// The constructor creates the controls, connects them, loads the feed if the settings name one,
// and accepts handovers last. Commands such as a button press, a shortcut or a seek go through
// runAction; clock ticks, player news and the seek bar's mouse events go through runGuarded. The
// player's state drives both the one-second ticker and whether the seek bar takes the focus.
// `named` sets an object name and returns the same pointer, so a control is created, named and
// stored in one expression.
template <class Control>
Control* named(Control* control, const char* name)
{
    control->setObjectName(name);
    return control;
}

}  // namespace

// `settings` is moved from when settings_ is initialised, so programFolder_ must be initialised
// earlier; that order follows the members' declaration in the class, not this list. The body reads
// settings_, never the parameter.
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
    // Needs the pointers that buildControls has set. Signals emitted while building, such as from
    // setting a range, reach no handler yet.
    connectControls();
    setWindowTitle(QString("%1 - v%2").arg(appName_, versionText_));
    // Title and owner are set before the feed loads, so a box opened during the load already has
    // its caption and stands over this window.
    Dialogs::setApplicationTitle(appName_);
    Dialogs::setOwner(this);
    // The media controls take the player by reference, so this comes after buildControls. Without
    // a desktop id neither object is created, hence the test before connecting.
    if (!settings_.desktopId.isEmpty()) {
        taskbar_ = Taskbar::create(settings_.desktopId);
        mediaControls_ = MediaControls::create(*player_, settings_.desktopId);
    }
    if (mediaControls_)
        connect(mediaControls_.get(), &MediaControls::raiseRequested, this, &MainWindow::onRaiseRequested);
    if (settings_.feedUrl.isEmpty()) {
        episodeList_->setPlaceholderText("Open a podcast: Ctrl+O, or paste or drop its address here");
    } else {
        // An Error from the load leaves the constructor as FeedUnavailable with the same message,
        // so no window comes to exist and acceptHandovers is not reached. Other exceptions pass
        // unchanged.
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

    // Created before the player bar and the wait label, which both take it by reference.
    player_ = new PlayerEngine(settings_.audioOutput, this);
    player_->setObjectName("playerEngine");
    player_->setNetworkTimeout(settings_.timeouts.connect);
    playerBar_ = named(new PlayerBar(*player_, this), "player");
    seekBar_ = named(new SeekBar(this), "seekBar");
    waitLabel_ = named(new WaitLabel(*player_, this), "waitLabel");
    // The bar's own button presses run through runAction too, like this window's buttons.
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
    // Only the interval is set here; the stateChanged handler starts the timer once something
    // plays.
    ticker_->setInterval(1000);

    // Tab goes through the top row, the player's enabled buttons, the seek bar and the link, and
    // round again. The seek bar is a stop only while an episode is open.
    seekBar_->setFocusPolicy(Qt::StrongFocus);
    const QWidgetList tabOrder{episodeList_, reloadButton_, selectButton_, downloadButton_,
                               playerBar_,   seekBar_,      homepageLink_};
    // Links neighbours from first to last: i = 1 puts Reload after the list, and i = 6 puts the
    // link after the seek bar.
    for (qsizetype i = 1; i < tabOrder.size(); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);
    // The bar took StrongFocus just for the linking, as setTabOrder can pass over a widget that
    // accepts no focus. It is no stop again until the player leaves Closed.
    seekBar_->setFocusPolicy(Qt::NoFocus);
    episodeList_->setFocus();  // the window opens where the user starts

    downloadWindow_ = new DownloadWindow(this, settings_.timeouts);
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
        // An active timer is left alone, because start() would begin the interval again: a second
        // Playing report 600 ms into a second would delay that tick to 1600 ms.
        if (state != PlayerEngine::State::Playing)
            ticker_->stop();
        else if (!ticker_->isActive())
            ticker_->start();
    });
    // Queued, so that the box opens after the player has finished telling its news.
    connect(
        player_, &PlayerEngine::connectionLost, this,
        [this](const QString& reason) { runGuarded([&] { onConnectionLost(reason); }); }, Qt::QueuedConnection);
    connect(
        player_, &PlayerEngine::playbackFailed, this,
        [this](const QString& reason) { runGuarded([&] { onPlaybackFailed(reason); }); }, Qt::QueuedConnection);
    connect(player_, &PlayerEngine::bufferedUntilChanged, seekBar_, &SeekBar::setBuffered);
    connect(player_, &PlayerEngine::positionMoved, this, [this](int ms) { runGuarded([&] { onPositionMoved(ms); }); });
    connect(player_, &PlayerEngine::lengthChanged, this, [this](int ms) { runGuarded([&] { onLengthChanged(ms); }); });
    connect(seekBar_, &SeekBar::mouseMoved, this, [this](int x) { runGuarded([&] { onSeekBarHovered(x); }); });
    connect(seekBar_, &SeekBar::mouseLeft, this, [this] { runGuarded([this] { onSeekBarLeft(); }); });
    connect(seekBar_, &SeekBar::mousePressed, this, [this](int x) { runGuarded([&] { onSeekBarPressed(x); }); });
    connect(seekBar_, &SeekBar::dragReleased, this, [this](int x) { runGuarded([&] { onSeekBarReleased(x); }); });
    // Steps and seeks carry milliseconds and count as commands, so they use runAction; the mouse
    // signals above carry an x position. `ms` is captured by copy, so the action does not depend
    // on this lambda's argument.
    connect(seekBar_, &SeekBar::stepRequested, this,
            [this](int ms) { runAction([this, ms] { onSeekStepRequested(ms); }); });
    connect(seekBar_, &SeekBar::seekRequested, this,
            [this](int ms) { runAction([this, ms] { onSeekRequested(ms); }); });
    addShortcuts();
}

void MainWindow::addShortcuts()
{
    // The connection keeps its own copy of `handler`, since the parameter is gone once `add`
    // returns. Any one of `keys` triggers the action, and addAction is what makes the shortcuts
    // live in this window.
    const auto add = [this](const char* name, const QList<QKeySequence>& keys, std::function<void()> handler) {
        auto* action = new QAction(this);
        action->setObjectName(name);
        action->setShortcuts(keys);
        addAction(action);
        connect(action, &QAction::triggered, this, [this, handler] { runAction(handler); });
    };
    add("reloadAction", {Qt::Key_F5, Qt::CTRL | Qt::Key_R}, [this] { onReloadClicked(); });
    add("downloadAction", {Qt::CTRL | Qt::Key_S}, [this] { onDownloadClicked(); });
    // Goes through close(), so quitting by key meets the same close event as the title bar's
    // button.
    add("quitAction", {Qt::CTRL | Qt::Key_Q}, [this] { close(); });
    addOpenActions();
}

void MainWindow::onHomepageClicked()
{
    QString site = settings_.homepage;
    // Strips every trailing slash, so the joined address has exactly one before "search", whether
    // the setting ends in none, one or two.
    while (site.endsWith('/'))
        site.chop(1);
    QUrl page(site + "/search/");
    // Added to the path, not to the string QUrl parses, so a term such as "a?b" stays in the path
    // as "a%3Fb" and does not begin a query.
    page.setPath(page.path() + settings_.homepageSearch);  // QUrl percent-encodes the UTF-8 term
    QDesktopServices::openUrl(page);
}

}  // namespace nuv
