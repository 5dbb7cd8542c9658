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

class TfrmMain : public QWidget {
    Q_OBJECT
public:
    // Ends with the first feed load, whose failure leaves the constructor.
    explicit TfrmMain(MainSettings settings, QWidget* parent = nullptr);
    ~TfrmMain() override;

    void LoadFeed();

    // Handlers, as the window's controls call them.
    void btnReloadClick();
    void btnPlayClick();
    void btnDownloadClick();
    void TimerTimer();
    void progPlayMouseMove(int x);
    void progPlayMouseLeave();
    void progPlayMouseDown(int x);
    void MediaPlayerNotify();
    void lblHomepageClick();
    bool FormCloseQuery();

    // Controls, named as the window lays them out.
    QLabel* lblTimePlay;
    QLabel* lblTimeFull;
    QLabel* lblHomepage;
    QComboBox* cmbNUVList;
    nuv::MediaPlayer* MediaPlayer;
    SeekBar* progPlay;
    QPushButton* btnReload;
    QPushButton* btnDownload;
    QPushButton* btnPlay;
    QPlainTextEdit* memXML;
    QTimer* Timer;

    std::vector<Episode> items;
    const QString appName;
    const QString versionText;
    const QString programFolder;
    std::unique_ptr<Taskbar> taskbar;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The episode index the drop-down names, or -1 when it names none.
    int SelectedItem() const;
    // HEAD-checks an episode's URL; on failure shows why and returns false.
    bool ProbeEnclosure(const std::string& url);
    void BuildControls();
    void ShowEpisodes(const QStringList& titles, const QStringList& lines, int selected);

    MainSettings settings_;
};

extern TfrmMain* frmMain;

}  // namespace nuv
