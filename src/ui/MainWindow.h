// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/Feed.h"
#include "platform/desktop/MediaControls.h"
#include "platform/desktop/Taskbar.h"
#include "platform/net/NetTimeouts.h"
#include "ui/SeekBar.h"

#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class QAction;
class QComboBox;
class QKeyEvent;
class QLabel;
class QPushButton;
class QTimer;

namespace nuv {

class DownloadWindow;
class FeedTextView;
class HandoverService;
class LinkLabel;
class PlayerBar;
class PlayerEngine;

// What differs between the installed program and a test run.
struct MainSettings {
    QString feedUrl;         // loaded at start-up; empty for none, and the window opens empty
    QString homepage;        // the author's site, as the link shows it
    QString homepageSearch;  // the search term the link opens on that site
    QString audioOutput;     // mpv "ao"; empty for the system's default
    QString desktopId;       // installed .desktop file id; empty for no taskbar progress and no media controls
    QString programFolder;   // where the file dialog would rather open; empty for the executable's folder
    NetTimeouts timeouts;
};

// The program's window: the episode list, the player, the seek bar and the three buttons. It owns
// the download window, which stays hidden until a download starts.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    // Ends with the first feed load, whose failure leaves the constructor. With no feed to load,
    // the empty list says how to open one.
    explicit MainWindow(MainSettings settings, QWidget* parent = nullptr);
    ~MainWindow() override;

public slots:
    // Ends the program as "Exit?" answered Yes would, without asking: a running transfer stops and
    // leaves no file, and every event loop ends, also one that a wait or a question runs. For the
    // quit signals of the system (a session logging out, a terminal closing).
    void quitWithoutAsking();
    // Comes to the front and opens the podcast at `address` (a podcast link too), as Open
    // Podcast's OK would; during a wait or behind a box, once that is over. For an address
    // handed over by a second start, or given to a build with no feed of its own.
    void openPodcast(const QString& address);

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private slots:
    void onReloadClicked();
    void onSelectClicked();
    void onDownloadClicked();
    void onTick();
    void onPositionMoved(int ms);
    void onLengthChanged(int ms);
    void onSeekBarHovered(int x);
    void onSeekBarLeft();
    void onSeekBarPressed(int x);
    void onSeekBarReleased(int x);
    void onRaiseRequested();
    void onConnectionLost(const QString& reason);
    void onPlaybackFailed(const QString& reason);
    void onHomepageClicked();
    void onPlayPausePressed();
    void onSeekStepRequested(int ms);
    void onSeekRequested(int ms);

private:
    void buildControls();
    // Lays the controls out for the current font.
    void arrangeControls();
    void connectControls();
    void addShortcuts();
    // Runs a user action's handler (a click, a key, a screen reader's press, the close button).
    // A screen reader's press and the close button arrive even while a handler waits, which
    // another must not start inside: they are held and taken up once the wait is over, as input
    // is. Behind a box or dialog an action does nothing.
    void runAction(const std::function<void()>& handler);
    // A handler's wait, from construction to destruction.
    class WaitMark {
    public:
        explicit WaitMark(MainWindow& window);
        ~WaitMark();
        WaitMark(const WaitMark&) = delete;
        WaitMark& operator=(const WaitMark&) = delete;

    private:
        MainWindow& window_;
        bool before_;
    };
    void takeUpHeldActions();
    // Runs `work` off the GUI thread; the window stays alive meanwhile but starts nothing new.
    void waitFor(const std::function<void()>& work);
    // Loads the feed at `url`; once the views are rebuilt from it, it is the window's feed.
    void loadFeed(const QString& url);
    // Open Podcast, paste, drop and the handover: the actions, the window's menu and the bus.
    void addOpenActions();
    void acceptHandovers();
    void onOpenPodcastRequested();
    void onPasteRequested();
    void showEpisodes(const QStringList& titles, const QStringList& lines, int selected);
    // The episode index the drop-down names, or -1 when it names none.
    int selectedIndex() const;
    // Checks that an episode's URL can be fetched; on failure shows why and returns false. The
    // file's announced length goes to `announcedLength` when given (0 when none was announced).
    bool probeEnclosure(const std::string& url, std::uint64_t* announcedLength = nullptr);
    // The bar, the labels and the seek answer only while a medium is playing or paused and has a length.
    bool playerActive() const;
    bool confirmExit();

    QLabel* elapsedLabel_ = nullptr;
    QLabel* lengthLabel_ = nullptr;
    LinkLabel* homepageLink_ = nullptr;
    QComboBox* episodeList_ = nullptr;
    PlayerEngine* player_ = nullptr;
    PlayerBar* playerBar_ = nullptr;
    SeekBar* seekBar_ = nullptr;
    QLabel* waitLabel_ = nullptr;
    QPushButton* reloadButton_ = nullptr;
    QPushButton* downloadButton_ = nullptr;
    QPushButton* selectButton_ = nullptr;
    FeedTextView* feedText_ = nullptr;
    QTimer* ticker_ = nullptr;
    DownloadWindow* downloadWindow_ = nullptr;
    QAction* openAction_ = nullptr;

    std::vector<Episode> episodes_;
    Podcast podcast_;  // of the feed that gave episodes_
    const QString appName_;
    const QString versionText_;
    const QString programFolder_;
    std::unique_ptr<Taskbar> taskbar_;
    std::unique_ptr<MediaControls> mediaControls_;
    std::unique_ptr<HandoverService> handover_;
    MainSettings settings_;
    bool waiting_ = false;
    std::vector<std::function<void()>> heldActions_;
};

}  // namespace nuv
