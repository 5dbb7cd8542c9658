/*
 * Builds the main window at fixed positions, loads the podcast feed into it and handles closing
 * and the homepage link. LoadFeed fills items and gives the drop-down one title for each of them
 * in the same order, so SelectedItem can use the row as an index into items. The constructor loads
 * the feed itself and lets a failure out, while a later reload runs under RunGuarded like the
 * other handlers.
 */
#include "ui/uMain.h"

#include "core/Error.h"
#include "platform/AppInfo.h"
#include "platform/Dialogs.h"
#include "platform/HttpClient.h"
#include "platform/XmlDocument.h"
#include "ui/Guarded.h"
#include "ui/WindowFont.h"
#include "ui/uDownload.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

namespace nuv {

TfrmMain* frmMain = nullptr;

namespace {

QString Q(const std::string& s)
{
    return QString::fromStdString(s);
}

// Hands back the control with its own type, so that it can be made, placed and stored in one
// statement.
template <class Control>
Control* Place(Control* control, int left, int top, int width, int height)
{
    control->setGeometry(left, top, width, height);
    return control;
}

}  // namespace

TfrmMain::TfrmMain(MainSettings settings, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      appName("NUV"),
      versionText(ProgramVersion()),
      programFolder(ProgramFolder()),
      settings_(std::move(settings))
{
    // Must come first: Timer, memXML and cmbNUVList have no value before it, and the steps below
    // use them.
    BuildControls();
    setWindowTitle(QString("%1 - v%2").arg(appName, versionText));
    Dialogs::SetApplicationTitle(appName);
    Timer->start();
    if (!settings_.desktopId.isEmpty())
        taskbar = Taskbar::Create(settings_.desktopId);
    LoadFeed();
}

TfrmMain::~TfrmMain() = default;

void TfrmMain::BuildControls()
{
    // The positions are worked out by hand for this size: the list ends at 53 + 432 = 485, Select
    // runs from 486 to 530, and Download from there to 588.
    setFixedSize(590, 68);
    setFont(WindowFont());

    lblTimePlay = Place(new QLabel("00:00:00", this), 544, 25, 44, 13);
    lblTimeFull = Place(new QLabel("00:00:00", this), 544, 36, 44, 13);

    lblHomepage = Place(new QLabel(settings_.homepage, this), 2, 52, 148, 13);
    lblHomepage->setCursor(Qt::PointingHandCursor);
    QPalette navy = lblHomepage->palette();
    navy.setColor(QPalette::WindowText, QColor(0, 0, 128));
    lblHomepage->setPalette(navy);
    lblHomepage->installEventFilter(this);

    cmbNUVList = Place(new QComboBox(this), 53, 2, 432, 21);
    cmbNUVList->setEditable(false);

    MediaPlayer = Place(new nuv::MediaPlayer(settings_.audioOutput, this), 1, 25, 85, 24);
    MediaPlayer->SetNetworkTimeout(settings_.timeouts.connect);
    progPlay = Place(new SeekBar(this), 87, 25, 455, 24);
    // PlayerActive wants a maximum above 0, so the timer and the bar's mouse handlers do nothing
    // until btnPlayClick sets a range.
    progPlay->setRange(0, 0);

    btnReload = Place(new QPushButton("Reload", this), 1, 1, 50, 23);
    btnDownload = Place(new QPushButton("Download", this), 530, 1, 58, 23);
    btnPlay = Place(new QPushButton("Select", this), 486, 1, 44, 23);

    // A diagnostic view of what the feed gave; it lies below the window's fixed height.
    memXML = Place(new QPlainTextEdit(this), -5, 70, 587, 376);
    memXML->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memXML->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memXML->setLineWrapMode(QPlainTextEdit::NoWrap);
    memXML->setTabChangesFocus(false);

    Timer = new QTimer(this);
    Timer->setInterval(1000);

    setTabOrder(cmbNUVList, MediaPlayer);
    setTabOrder(MediaPlayer, progPlay);
    setTabOrder(progPlay, btnReload);
    setTabOrder(btnReload, btnDownload);
    setTabOrder(btnDownload, btnPlay);
    setTabOrder(btnPlay, memXML);

    // Every handler goes through RunGuarded, as an exception must not escape into Qt's event loop;
    // btnReloadClick, for one, lets LoadFeed's errors out.
    connect(btnReload, &QPushButton::clicked, this, [this] { RunGuarded([&] { btnReloadClick(); }); });
    connect(btnPlay, &QPushButton::clicked, this, [this] { RunGuarded([&] { btnPlayClick(); }); });
    connect(btnDownload, &QPushButton::clicked, this, [this] { RunGuarded([&] { btnDownloadClick(); }); });
    connect(Timer, &QTimer::timeout, this, [this] { RunGuarded([&] { TimerTimer(); }); });
    connect(progPlay, &SeekBar::mouseMoved, this, [this](int x) { RunGuarded([&] { progPlayMouseMove(x); }); });
    connect(progPlay, &SeekBar::mouseLeft, this, [this] { RunGuarded([&] { progPlayMouseLeave(); }); });
    connect(progPlay, &SeekBar::mousePressed, this, [this](int x) { RunGuarded([&] { progPlayMouseDown(x); }); });
    connect(MediaPlayer, &nuv::MediaPlayer::OnNotify, this, [this] { RunGuarded([&] { MediaPlayerNotify(); }); });
}

void TfrmMain::LoadFeed()
{
    // Loaded before the old list is cleared, so a failed load or a feed without items leaves the
    // previous episodes in place. The document has to outlive the loop that walks its nodes.
    const XmlDocument document = XmlDocument::Load(settings_.feedUrl.toStdString(), settings_.timeouts);
    const Node* node = FirstItemNode(document.DocumentElement());
    if (!node) {
        Dialogs::ShowMessage("Cannot find item node");
        return;
    }

    memXML->clear();
    items.clear();
    cmbNUVList->clear();

    // The drop-down and the edit are filled in one go, which keeps a long list fast. An entry
    // that fails to read still leaves the ones before it listed, with none selected.
    QStringList titles;
    QStringList lines;
    try {
        for (; node; node = node->nextSibling()) {
            // An entry that gives no episode is left out of titles and items alike, which keeps
            // their indexes equal.
            std::optional<Episode> episode = ReadEpisode(*node);
            if (!episode)
                continue;
            const QString title = Q(episode->title);
            lines << title << Q(episode->url);
            titles << title;
            items.push_back(std::move(*episode));
        }
    } catch (...) {
        ShowEpisodes(titles, lines, -1);
        throw;
    }
    ShowEpisodes(titles, lines, titles.isEmpty() ? -1 : 0);
}

void TfrmMain::ShowEpisodes(const QStringList& titles, const QStringList& lines, int selected)
{
    memXML->setPlainText(lines.join('\n'));
    cmbNUVList->addItems(titles);
    // Needed for -1 too, since filling an empty QComboBox selects its first row by itself.
    cmbNUVList->setCurrentIndex(selected);
}

void TfrmMain::btnReloadClick()
{
    LoadFeed();
}

// An index is good only until the next reload, so handlers that show a dialog first copy what they
// need out of items.
int TfrmMain::SelectedItem() const
{
    const int i = cmbNUVList->currentIndex();
    return i >= 0 && i < static_cast<int>(items.size()) ? i : -1;
}

bool TfrmMain::ProbeEnclosure(const std::string& url)
{
    try {
        HttpClient(settings_.timeouts).Head(url);
        return true;
    } catch (const Error& e) {
        Dialogs::ShowMessage("It doesn't connect internet or target file is not exits.\n\n" + Q(url) + "\r\r" +
                             QString::fromUtf8(e.what()));
        return false;
    }
}

void TfrmMain::lblHomepageClick()
{
    QString site = settings_.homepage;
    // Drops every trailing slash, so that "/search/" is joined with exactly one.
    while (site.endsWith('/'))
        site.chop(1);
    QUrl page(site + "/search/");
    page.setPath(page.path() + settings_.homepageSearch);  // QUrl percent-encodes the UTF-8 term
    QDesktopServices::openUrl(page);
}

bool TfrmMain::FormCloseQuery()
{
    return Dialogs::AskYesNo("Exit?", Dialogs::Icon::Confirmation);
}

void TfrmMain::closeEvent(QCloseEvent* event)
{
    // Starts as false, so the window closes only after FormCloseQuery has returned true.
    bool canClose = false;
    RunGuarded([&] { canClose = FormCloseQuery(); });
    if (!canClose) {
        event->ignore();
        return;
    }
    if (frmDownload)
        frmDownload->CancelForExit();
    event->accept();
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event)
{
    // QLabel has no click signal, so the label's mouse events are watched here. The type is tested
    // before the cast, which is valid only for a mouse event.
    if (watched == lblHomepage && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        RunGuarded([this] { lblHomepageClick(); });
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace nuv
