// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/MainWindow.h"

#include "core/Error.h"
#include "core/UrlText.h"
#include "platform/AppInfo.h"
#include "platform/HttpClient.h"
#include "platform/LibraryInit.h"
#include "platform/PlayerEngine.h"
#include "platform/RunOffGuiThread.h"
#include "platform/XmlDocument.h"
#include "ui/Dialogs.h"
#include "ui/DownloadWindow.h"
#include "ui/FeedTextView.h"
#include "ui/LinkLabel.h"
#include "ui/PlayerBar.h"
#include "ui/RunGuarded.h"
#include "ui/WindowFont.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QTimer>
#include <QUrl>

namespace nuv {

namespace {

QString toQString(const std::string& s)
{
    return QString::fromStdString(s);
}

template <class Control>
Control* place(Control* control, const char* name, int left, int top, int width, int height)
{
    control->setObjectName(name);
    control->setGeometry(left, top, width, height);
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
    initLibraries();
    buildControls();
    connectControls();
    setWindowTitle(QString("%1 - v%2").arg(appName_, versionText_));
    Dialogs::setApplicationTitle(appName_);
    if (!settings_.desktopId.isEmpty()) {
        taskbar_ = Taskbar::create(settings_.desktopId);
        mediaControls_ = MediaControls::create(*player_, settings_.desktopId);
    }
    if (mediaControls_)
        connect(mediaControls_.get(), &MediaControls::raiseRequested, this, &MainWindow::onRaiseRequested);
    loadFeed();
}

MainWindow::~MainWindow() = default;

void MainWindow::buildControls()
{
    setFixedSize(590, 68);
    setFont(windowFont());

    elapsedLabel_ = place(new QLabel("00:00:00", this), "elapsedLabel", 544, 25, 44, 13);
    lengthLabel_ = place(new QLabel("00:00:00", this), "lengthLabel", 544, 36, 44, 13);

    homepageLink_ = place(new LinkLabel(settings_.homepage, this), "homepageLink", 2, 52, 148, 13);
    QPalette navy = homepageLink_->palette();
    navy.setColor(QPalette::WindowText, QColor(0, 0, 128));
    homepageLink_->setPalette(navy);

    episodeList_ = place(new QComboBox(this), "episodeList", 53, 2, 432, 21);
    episodeList_->setEditable(false);

    player_ = new PlayerEngine(settings_.audioOutput, this);
    player_->setObjectName("playerEngine");
    player_->setNetworkTimeout(settings_.timeouts.connect);
    playerBar_ = place(new PlayerBar(*player_, this), "player", 1, 25, 85, 24);
    playerBar_->setGuard([this](const std::function<void()>& press) { runAction(press); });
    seekBar_ = place(new SeekBar(this), "seekBar", 87, 25, 455, 24);
    seekBar_->setRange(0, 0);

    reloadButton_ = place(new QPushButton("Reload", this), "reloadButton", 1, 1, 50, 23);
    downloadButton_ = place(new QPushButton("Download", this), "downloadButton", 530, 1, 58, 23);
    selectButton_ = place(new QPushButton("Select", this), "selectButton", 486, 1, 44, 23);

    // A diagnostic view of what the feed gave; it lies below the window's fixed height.
    feedText_ = place(new FeedTextView(this), "feedText", -5, 70, 587, 376);
    feedText_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    feedText_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    feedText_->setLineWrapMode(QPlainTextEdit::NoWrap);
    feedText_->setTabChangesFocus(false);
    feedText_->setFocusPolicy(Qt::NoFocus);  // nobody can see it, so the focus never goes there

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

void MainWindow::connectControls()
{
    connect(reloadButton_, &QPushButton::clicked, this, [this] { runAction([this] { onReloadClicked(); }); });
    connect(selectButton_, &QPushButton::clicked, this, [this] { runAction([this] { onSelectClicked(); }); });
    connect(downloadButton_, &QPushButton::clicked, this, [this] { runAction([this] { onDownloadClicked(); }); });
    connect(homepageLink_, &LinkLabel::activated, this, [this] { runAction([this] { onHomepageClicked(); }); });
    connect(ticker_, &QTimer::timeout, this, [this] { runGuarded([this] { onTick(); }); });
    // While an episode is open the clock runs and the seek bar is a tab stop; an idle window
    // wakes nobody.
    connect(player_, &PlayerEngine::stateChanged, this, [this](PlayerEngine::State state) {
        const bool open = state != PlayerEngine::State::Closed;
        seekBar_->setFocusPolicy(open ? Qt::StrongFocus : Qt::NoFocus);
        if (!open)
            ticker_->stop();
        else if (!ticker_->isActive())
            ticker_->start();
    });
    connect(seekBar_, &SeekBar::mouseMoved, this, [this](int x) { runGuarded([&] { onSeekBarHovered(x); }); });
    connect(seekBar_, &SeekBar::mouseLeft, this, [this] { runGuarded([this] { onSeekBarLeft(); }); });
    connect(seekBar_, &SeekBar::mousePressed, this, [this](int x) { runGuarded([&] { onSeekBarPressed(x); }); });
    connect(seekBar_, &SeekBar::stepRequested, this, [this](int ms) { runAction([&] { onSeekStepRequested(ms); }); });
    connect(seekBar_, &SeekBar::seekRequested, this, [this](int ms) { runAction([&] { onSeekRequested(ms); }); });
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
}

void MainWindow::runAction(const std::function<void()>& handler)
{
    if (waiting_ || QApplication::activeModalWidget())
        return;
    runGuarded(handler);
}

void MainWindow::waitFor(const std::function<void()>& work)
{
    const QScopedValueRollback<bool> waiting(waiting_, true);
    runOffGuiThread(work);
}

void MainWindow::loadFeed()
{
    const std::string url = settings_.feedUrl.toStdString();
    const NetTimeouts timeouts = settings_.timeouts;
    // Fetched and walked off the GUI thread; the document lives only for the walk, so a large
    // feed is never held next to the views.
    FeedContents feed;
    waitFor([&] { feed = readFeed(XmlDocument::load(url, timeouts).documentElement()); });
    if (!feed.hasItemNode) {
        Dialogs::showMessage("Cannot find item node");
        return;
    }

    feedText_->setFeedText({});
    episodes_.clear();
    episodeList_->clear();

    // An entry that failed to read still leaves the ones before it listed, with none selected.
    episodes_ = std::move(feed.episodes);
    QStringList titles;
    QStringList lines;
    titles.reserve(static_cast<qsizetype>(episodes_.size()));
    lines.reserve(2 * static_cast<qsizetype>(episodes_.size()));
    for (const Episode& episode : episodes_) {
        const QString title = toQString(episode.title);
        lines << title << toQString(withoutPassword(episode.url));
        titles << title;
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
    loadFeed();
}

int MainWindow::selectedIndex() const
{
    const int i = episodeList_->currentIndex();
    return i >= 0 && i < static_cast<int>(episodes_.size()) ? i : -1;
}

bool MainWindow::probeEnclosure(const std::string& url)
{
    const HttpClient client(settings_.timeouts);
    try {
        waitFor([&] { client.head(url); });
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
    // waits; like any other action it is not taken up then.
    if (waiting_) {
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
