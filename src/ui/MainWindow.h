#pragma once

#include "core/Feed.h"
#include "platform/MediaPlayer.h"
#include "platform/NetTimeouts.h"
#include "platform/Taskbar.h"
#include "ui/SeekBar.h"

#include <QWidget>
#include <memory>
#include <vector>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace nuv {

// What differs between the installed program and a test run.
struct MainSettings {
    QString feedUrl;
    QString homepage;        // the author's site, as the link shows it
    QString homepageSearch;  // the search term the link opens on that site
    QString audioOutput;     // mpv "ao"; empty for the system's default
    QString desktopId;       // installed .desktop file id; empty for no taskbar progress
    NetTimeouts timeouts;
};

class MainWindow : public QWidget {
    Q_OBJECT
public:
    // Ends with the first feed load, whose failure leaves the constructor.
    explicit MainWindow(MainSettings settings, QWidget* parent = nullptr);
    ~MainWindow() override;

    void loadFeed();

    // Handlers, as the window's controls call them.
    void onReloadClicked();
    void onSelectClicked();
    void onDownloadClicked();
    void onTick();
    void onSeekBarHovered(int x);
    void onSeekBarLeft();
    void onSeekBarPressed(int x);
    void onPlayerNotified();
    void onHomepageClicked();
    bool confirmExit();

    // Controls, named as the window lays them out.
    QLabel* elapsedLabel_;
    QLabel* lengthLabel_;
    QLabel* homepageLink_;
    QComboBox* episodeList_;
    nuv::MediaPlayer* player_;
    SeekBar* seekBar_;
    QPushButton* reloadButton_;
    QPushButton* downloadButton_;
    QPushButton* selectButton_;
    QPlainTextEdit* feedText_;
    QTimer* ticker_;

    std::vector<Episode> episodes_;
    const QString appName_;
    const QString versionText_;
    const QString programFolder_;
    std::unique_ptr<Taskbar> taskbar_;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The episode index the drop-down names, or -1 when it names none.
    int selectedIndex() const;
    // HEAD-checks an episode's URL; on failure shows why and returns false.
    bool probeEnclosure(const std::string& url);
    void buildControls();
    void showEpisodes(const QStringList& titles, const QStringList& lines, int selected);

    MainSettings settings_;
};

extern MainWindow* frmMain;

}  // namespace nuv
