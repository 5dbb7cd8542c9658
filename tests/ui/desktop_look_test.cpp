// SPDX-License-Identifier: GPL-3.0-or-later

#include "FeedServer.h"
#include "core/Contrast.h"
#include "support/Controls.h"
#include "support/DialogScript.h"
#include "support/QtPrinting.h"
#include "ui/DownloadWindow.h"
#include "ui/EpisodeList.h"
#include "ui/FeedTextView.h"
#include "ui/LinkLabel.h"
#include "ui/MainWindow.h"

#include <gtest/gtest.h>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QHelpEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTest>
#include <QTextLayout>
#include <QToolTip>
#include <QWindow>

using namespace nuv;

namespace {

// Checks the look of the real windows rather than of mock-ups: a main window is built over a local
// feed server, its controls are found by object name, and their rectangles, colours and tooltips
// are measured. The layout test runs once per font, with the font set on the application before
// the window exists, then enlarges it while the window is open. The colour tests push several
// palettes through one living link and probe the contrast functions directly. The last test opens
// a list of sixty episodes and sends it tooltip events. Font and palette belong to the whole
// application, so a test sets what it depends on before measuring.
MainSettings Settings(const tools::FeedServer& server)
{
    MainSettings settings;
    settings.feedUrl = QString::fromStdString(server.feedUrl());
    settings.homepage = "https://nuv.example.org";
    settings.audioOutput = "null";
    settings.timeouts = {std::chrono::milliseconds(2000), std::chrono::milliseconds(2000)};
    return settings;
}

std::string Text(const QString& s)
{
    return s.toStdString();
}

std::string Text(const QRect& r)
{
    return QString("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}

std::string Text(const QSize& s)
{
    // Goes through the rectangle form, so a 590 by 68 size prints as "0,0 590x68".
    return Text(QRect(QPoint(), s));
}

QFont Font(const char* family, int pixels, int points = 0)
{
    QFont font(family);
    // A positive point size wins and the pixel size is then ignored, so Font("Liberation Sans", 0,
    // 16) is a 16 point font and the 0 is never applied.
    if (points > 0)
        font.setPointSize(points);
    else
        font.setPixelSize(pixels);
    return font;
}

// Room for a control's caption: a push button's contents, a combo box's field, a label's own box.
QRect CaptionRoom(const QWidget& control)
{
    if (const auto* button = qobject_cast<const QPushButton*>(&control)) {
        QStyleOptionButton option;
        // The style works from the option alone, so it needs the control's real rectangle, state
        // and font metrics to subtract the right frame and margins.
        option.initFrom(button);
        option.text = button->text();
        return button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    }
    if (const auto* box = qobject_cast<const QComboBox*>(&control)) {
        QStyleOptionComboBox option;
        option.initFrom(box);
        return box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box);
    }
    return control.contentsRect();
}

QString Caption(const QWidget& control)
{
    if (const auto* button = qobject_cast<const QPushButton*>(&control))
        return button->text();
    if (const auto* label = qobject_cast<const QLabel*>(&control))
        return label->text();
    // Any control that is neither a push button nor a label ends here too, such as the progress
    // bar; it must then have room for these two letters and for one line of its font.
    return "Xg";  // a combo box holds a line of text
}

// Every named control lies inside its window, shows its caption whole, and overlaps no other; the
// window cannot be resized.
void ExpectLaidOutToFit(const QWidget& window, const QStringList& names)
{
    EXPECT_EQ(window.minimumSize(), window.maximumSize()) << "fixed size";
    // Holds the controls already checked, so that each pair is compared once, when its later
    // member comes up.
    std::vector<std::pair<QString, QRect>> placed;
    for (const QString& name : names) {
        const auto* widget = control<QWidget>(window, name.toLatin1().constData());
        // The rectangle is relative to the control's parent, so comparing it with the window's own
        // rectangle is right only for direct children of the window.
        const QRect box = widget->geometry();
        EXPECT_TRUE(window.rect().contains(box)) << Text(name) << " at " << Text(box) << " in " << Text(window.size());
        const QRect room = CaptionRoom(*widget);
        const QFontMetrics metrics = widget->fontMetrics();
        EXPECT_GE(room.width(), metrics.horizontalAdvance(Caption(*widget)))
            << Text(name) << " cuts " << Text(Caption(*widget));
        EXPECT_GE(room.height(), metrics.height()) << Text(name) << " cuts its line";
        for (const auto& [other, otherBox] : placed) {
            // The two clocks may share the two empty pixels between their digits at the drawn size.
            const bool clocks = name == "lengthLabel" && other == "elapsedLabel";
            const QRect shared = box.intersected(otherBox);
            // A clock overlap two pixels high passes and one of three fails; any other pair must
            // not share a single pixel.
            EXPECT_TRUE(shared.isEmpty() || (clocks && shared.height() <= 2))
                << Text(name) << " overlaps " << Text(other);
        }
        placed.emplace_back(name, box);
    }
}

struct FontCase {
    // Becomes the last part of the test's name, so it must be unique and hold only letters, digits
    // and underscores.
    const char* what;
    QFont font;
};

class Layout : public ::testing::TestWithParam<FontCase> {
protected:
    void SetUp() override
    {
        QApplication::setFont(GetParam().font);
        server.start();
    }

    tools::FeedServer server;
};

// At the drawn size the window keeps its geometry (another test places each control); at a
// larger font, or a screen scaled through QT_SCALE_FACTOR, it grows to fit, up to the screen's width. A change of the
// desktop's font while NUV runs arranges the window again.
TEST_P(Layout, EveryControlFitsInsideTheWindowWithItsWholeCaption)
{
    MainWindow window(Settings(server));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QStringList controls{"reloadButton", "episodeList",  "selectButton", "downloadButton", "player",
                               "seekBar",      "elapsedLabel", "lengthLabel",  "homepageLink"};
    ExpectLaidOutToFit(window, controls);
    const bool drawnSize = QFontInfo(GetParam().font).pixelSize() <= 11;
    if (drawnSize) {
        EXPECT_EQ(window.size(), QSize(590, 68));
    } else {
        EXPECT_TRUE(window.width() > 590 && window.height() > 68) << Text(window.size());
    }
    EXPECT_GE(control<QWidget>(window, "feedText")->y(), window.height()) << "the diagnostic view stays out of sight";
    if (const QByteArray scale = qgetenv("QT_SCALE_FACTOR"); !scale.isEmpty()) {
        EXPECT_EQ(window.devicePixelRatio(), scale.toDouble());
    }

    DownloadWindow& download = *control<DownloadWindow>(window, "downloadWindow");
    download.start({}, {}, "episode.mp3");
    ExpectLaidOutToFit(download, {"progressLabel", "progressBar"});
    if (drawnSize) {
        EXPECT_EQ(download.size(), QSize(260, 33));
    }
    download.close();

    const QSize before = window.size();
    QFont larger = GetParam().font;
    larger.setPixelSize(QFontInfo(larger).pixelSize() * 3 / 2);
    QApplication::setFont(larger);
    QCoreApplication::processEvents();  // Qt tells the widgets through posted events
    const int room = window.screen()->availableGeometry().width();
    EXPECT_TRUE(window.width() > before.width() || window.frameGeometry().width() == room)
        << "grows, up to the screen's width: " << Text(window.frameGeometry());
    EXPECT_LE(window.frameGeometry().width(), room);
    EXPECT_GT(window.height(), before.height());
    ExpectLaidOutToFit(window, controls);
}

INSTANTIATE_TEST_SUITE_P(Fonts, Layout,
                         ::testing::Values(FontCase{"drawn", Font("Liberation Sans", 11)},
                                           FontCase{"sixteenPoints", Font("Liberation Sans", 0, 16)},
                                           FontCase{"wideFace", Font("DejaVu Sans", 14)},
                                           FontCase{"twiceTheDrawnSize", Font("Liberation Sans", 22)}),
                         [](const auto& info) { return std::string(info.param.what); });

// At a 20 pt desktop font the window is still no wider than the screen (1,366 px in CTest's run of
// this test, the offscreen default otherwise): the episode list and the seek bar yield, the
// buttons and clocks keep their captions, and a title the list cuts short shows whole as its tooltip.
// The boxes open over the window, in its font.
TEST(ScreenFit, AtTwentyPointsTheWindowFitsTheScreenAndItsBoxesTakeItsFont)
{
    const std::string longTitle =
        "An episode with a title long enough to be cut on a small screen, " + std::string(40, 'x');
    tools::FeedServer server({{longTitle, 1, 1, 8000}});
    server.start();
    QApplication::setFont(Font("Liberation Sans", 0, 20));
    MainWindow window(Settings(server));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QRect screen = window.screen()->availableGeometry();
    EXPECT_LE(window.frameGeometry().width(), screen.width()) << Text(window.frameGeometry());
    ExpectLaidOutToFit(window, {"reloadButton", "episodeList", "selectButton", "downloadButton", "player", "seekBar",
                                "elapsedLabel", "lengthLabel", "homepageLink", "waitLabel"});
    EXPECT_TRUE(control<EpisodeList>(window, "episodeList")->cutsCurrentTitle());

    // A font given to the window alone, as a desktop theme's may be, reaches its boxes too.
    QFont larger = window.font();
    larger.setPixelSize(QFontInfo(larger).pixelSize() + 4);
    window.setFont(larger);
    DialogScript dialogs;
    dialogs.press(QMessageBox::Ok);
    control<QComboBox>(window, "episodeList")->setCurrentIndex(-1);
    control<QPushButton>(window, "selectButton")->click();
    ASSERT_EQ(dialogs.seen().size(), 1u);
    EXPECT_EQ(dialogs.seen()[0].text, "List is empty.");
    EXPECT_EQ(dialogs.seen()[0].over, &window);
    EXPECT_EQ(dialogs.seen()[0].fontPixels, QFontInfo(larger).pixelSize());

    DownloadWindow& download = *control<DownloadWindow>(window, "downloadWindow");
    download.start({}, {}, "episode.mp3");
    ASSERT_NE(download.windowHandle(), nullptr);
    EXPECT_EQ(download.windowHandle()->transientParent(), window.windowHandle());
    download.close();
}

// Hands the 0 to 255 channels over in the order red, green, blue.
double Contrast(const QColor& a, const QColor& b)
{
    return contrastRatio({a.red(), a.green(), a.blue()}, {b.red(), b.green(), b.blue()});
}

QPalette Palette(const QColor& window, const QColor& text, const QColor& link)
{
    QPalette palette = QApplication::style()->standardPalette();
    // A widget reads its colours through the group that matches its activation, so both groups get
    // the same ones and the result does not depend on which window has the focus. The disabled
    // group keeps the style's colours.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Window, window);
        palette.setColor(group, QPalette::WindowText, text);
        palette.setColor(group, QPalette::Link, link);
    }
    return palette;
}

// The link takes the theme's link colour, made readable where the theme's own is not; switching
// themes while NUV runs recolours it.
TEST(LinkColour, ReadsWellOnLightAndDarkPalettes)
{
    const struct {
        const char* theme;
        QPalette palette;
        // True where the theme's link already reaches 4.5 on its window colour and must stay as it
        // is. By the WCAG formula #0000ff on #353535 reaches only about 1.4, so that one has to
        // change.
        bool ownLinkReadable;
    } themes[] = {
        {"Fusion light", QApplication::style()->standardPalette(), true},
        {"dark with Qt's default link", Palette("#353535", "#eeeeec", "#0000ff"), false},
        {"qt6ct darker", Palette("#31363b", "#eff0f1", "#2980b9"), false},
        {"dark with a light link", Palette("#202124", "#e8eaed", "#8ab4f8"), true},
        {"light with a pale link", Palette("#f6f5f4", "#2e3436", "#9ec5f8"), false},
    };
    QWidget window;
    LinkLabel link("https://nuv.example.org", &window);
    // One link goes through all the themes, so each pass after the first is also a switch from the
    // theme before.
    for (const auto& [theme, palette, ownLinkReadable] : themes) {
        QApplication::setPalette(palette);
        QCoreApplication::processEvents();  // Qt tells the widgets through posted events
        const QColor background = window.palette().color(QPalette::Window);
        const QColor shown = link.palette().color(QPalette::WindowText);
        // Stops the test if the new palette has not reached the window, since the contrast would
        // then be measured against the wrong background.
        ASSERT_EQ(background, palette.color(QPalette::Window)) << theme;
        EXPECT_GE(Contrast(shown, background), 4.5) << theme << ": " << Text(shown.name());
        // Works both ways: a readable link colour must be kept exactly, and an unreadable one must
        // not be.
        EXPECT_EQ(shown == palette.color(QPalette::Link), ownLinkReadable) << theme << ": " << Text(shown.name());
        EXPECT_EQ(link.foregroundRole(), QPalette::WindowText);
    }
}

TEST(ReadableColour, MovesOnlyAsFarAsNeeded)
{
    const Rgb navy{0, 0, 128};
    const Rgb dark{53, 53, 53};
    const Rgb light{239, 239, 239};
    EXPECT_EQ(readableOn(navy, light, 4.5), navy);
    const Rgb lifted = readableOn(navy, dark, 4.5);
    EXPECT_GE(contrastRatio(lifted, dark), 4.5);
    EXPECT_LT(contrastRatio(lifted, dark), 4.8) << "no further than needed";
    EXPECT_GT(lifted.blue, lifted.red) << "still blue";
    // A colour darker than a dark background passes through it on its way to white.
    EXPECT_GE(contrastRatio(readableOn({20, 20, 20}, {60, 60, 60}, 4.5), {60, 60, 60}), 4.5);
    EXPECT_NEAR(contrastRatio({0, 0, 0}, {255, 255, 255}), 21.0, 1e-9);

    // Set off from two colours at once: a fill between a dark window and a light edge.
    const Rgb blue{42, 130, 218};
    const Rgb between = distinctFromBoth(blue, dark, light, 3.0);
    EXPECT_GE(contrastRatio(between, dark), 3.0);
    EXPECT_GE(contrastRatio(between, light), 3.0);
    EXPECT_EQ(distinctFromBoth(blue, light, {0, 0, 0}, 3.0), blue) << "already set off";
    // No colour stands 3:1 from both white and black; the best is in between.
    const Rgb best = distinctFromBoth(blue, {255, 255, 255}, {0, 0, 0}, 3.0);
    EXPECT_GT(std::min(contrastRatio(best, {255, 255, 255}), contrastRatio(best, {0, 0, 0})), 3.5);
}

// A long feed drops down at most twenty rows with a scroll bar (Fusion, the tests' style, would
// open a list as tall as the screen); a title cut short shows whole as a tooltip, in the box and
// in the list.
TEST(LongFeed, TheListShowsTwentyRowsAndCutTitlesAsTooltips)
{
    std::vector<tools::SampleEpisode> episodes;
    for (int i = 0; i < 60; ++i)
        episodes.push_back({"Episode " + std::to_string(i), 1, 1, 8000});
    const std::string longTitle = "A title much longer than any drop-down, " + std::string(300, 'x');
    // Row 1 is the one title too long to fit; row 2, "Episode 2", serves as the short one for
    // comparison.
    episodes[1].title = longTitle;
    tools::FeedServer server(episodes);
    server.start();
    ASSERT_EQ(QApplication::style()->name(), "fusion");
    MainWindow window(Settings(server));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* list = control<EpisodeList>(window, "episodeList");
    ASSERT_EQ(list->count(), 60);

    list->showPopup();
    QAbstractItemView* rows = list->view();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(rows->window()));
    const int rowHeight = rows->visualRect(rows->model()->index(0, 0)).height();
    // With rows 20 pixels high the visible part must measure from 380 to 402 pixels: up to one row
    // may be missing, and two pixels are allowed on top.
    EXPECT_LE(rows->viewport()->height(), 20 * rowHeight + 2);
    EXPECT_GE(rows->viewport()->height(), 19 * rowHeight);
    EXPECT_TRUE(rows->verticalScrollBar()->isVisible());
    EXPECT_GT(rows->verticalScrollBar()->maximum(), 0);

    const auto tipAt = [](QWidget* widget, QPoint at) {
        // The previous tip must be gone first. Hiding takes effect after a delay, and a tip still
        // showing would be taken for this widget's answer.
        QToolTip::hideText();
        EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }));
        // Sends the event that hovering would cause, so no pointer has to move. An empty result
        // means that no tip appeared.
        QHelpEvent help(QEvent::ToolTip, at, widget->mapToGlobal(at));
        QApplication::sendEvent(widget, &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    // Item rectangles are in the viewport's coordinates, which is why the events below go to the
    // viewport and not to the view.
    const QRect cut = rows->visualRect(rows->model()->index(1, 0));
    const QRect whole = rows->visualRect(rows->model()->index(2, 0));
    EXPECT_EQ(tipAt(rows->viewport(), cut.center()), QString::fromStdString(longTitle));
    EXPECT_EQ(tipAt(rows->viewport(), whole.center()), QString());
    list->hidePopup();

    list->setCurrentIndex(1);
    EXPECT_TRUE(list->cutsCurrentTitle());
    EXPECT_EQ(tipAt(list, list->rect().center()), QString::fromStdString(longTitle));
    // Going back to a short title shows that both the flag and the tooltip follow the current
    // episode.
    list->setCurrentIndex(2);
    EXPECT_FALSE(list->cutsCurrentTitle());
    EXPECT_EQ(tipAt(list, list->rect().center()), QString());
}

// Where the cursor stands before character `index` of `text`, laid out in `direction`.
qreal XBefore(const QString& text, qsizetype index, Qt::LayoutDirection direction)
{
    QTextLayout layout(text, QApplication::font());
    QTextOption option;
    option.setTextDirection(direction);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    return line.cursorToX(static_cast<int>(index));
}

// Under a right-to-left desktop a French title still ends in its "?", and an Arabic one under a
// left-to-right desktop in its "!"; a pretty-printed title's line breaks and indentation are one
// space everywhere but in the diagnostic view.
TEST(Titles, ReadInTheirOwnDirectionWithTheirSpacesFolded)
{
    const QString french = "Où est la bibliothèque ?";
    const QString arabic = "أين المكتبة!";
    tools::FeedServer server(
        {{"\n        " + french.toStdString() + "\n      ", 1, 1, 8000}, {arabic.toStdString(), 2, 1, 8000}});
    server.start();
    MainWindow window(Settings(server));
    auto* list = control<EpisodeList>(window, "episodeList");
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->itemText(0), french);
    EXPECT_TRUE(control<FeedTextView>(window, "feedText")->text().contains("\n        " + french + "\n"));

    // The fault, as Qt lays the bare title out right to left: the "?" comes first.
    const qsizetype mark = french.size() - 1;
    ASSERT_LT(XBefore(french, mark, Qt::RightToLeft), XBefore(french, 0, Qt::RightToLeft));
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        window.setLayoutDirection(direction);
        list->setCurrentIndex(0);
        const QString shown = list->shownText();
        const qsizetype start = shown.indexOf(french);
        ASSERT_GE(start, 0);
        EXPECT_GT(XBefore(shown, start + mark, direction), XBefore(shown, start, direction)) << direction;
        list->setCurrentIndex(1);
        const QString shownArabic = list->shownText();
        const qsizetype from = shownArabic.indexOf(arabic);
        ASSERT_GE(from, 0);
        EXPECT_LT(XBefore(shownArabic, from + arabic.size() - 1, direction), XBefore(shownArabic, from, direction))
            << direction;
    }
    window.setLayoutDirection(Qt::LeftToRight);
    list->setCurrentIndex(0);
    EXPECT_EQ(list->shownText(), french) << "a title in the window's direction is shown as it is";

    // The caption, which starts with the program's name, folds the title's spaces too, and keeps
    // an Arabic title's "!" at its end.
    DialogScript dialogs;
    dialogs.press(QMessageBox::Ok);
    control<QPushButton>(window, "selectButton")->click();
    EXPECT_TRUE(window.windowTitle().endsWith(" - " + french)) << Text(window.windowTitle());
    list->setCurrentIndex(1);
    control<QPushButton>(window, "selectButton")->click();
    EXPECT_EQ(dialogs.texts(), QStringList());
    const QString caption = window.windowTitle();
    const qsizetype from = caption.indexOf(arabic);
    ASSERT_GE(from, 0);
    EXPECT_LT(XBefore(caption, from + arabic.size() - 1, Qt::LeftToRight), XBefore(caption, from, Qt::LeftToRight));
}

}  // namespace
