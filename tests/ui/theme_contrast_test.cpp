// SPDX-License-Identifier: GPL-3.0-or-later

// What the player, the seek bar and the focus rings look like, sampled from the drawn pixels, in
// light and dark palettes under two styles.

#include "FeedServer.h"
#include "core/Contrast.h"
#include "support/Controls.h"
#include "support/QtPrinting.h"
#include "ui/MainWindow.h"
#include "ui/PlayerMarks.h"
#include "ui/SeekBar.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <map>

using namespace nuv;

namespace {

double Contrast(const QColor& a, const QColor& b)
{
    return contrastRatio({a.red(), a.green(), a.blue()}, {b.red(), b.green(), b.blue()});
}

QPalette Dark(const QColor& window, const QColor& button, const QColor& text, const QColor& disabledText,
              const QColor& highlight)
{
    QPalette palette(window);
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool off = group == QPalette::Disabled;
        palette.setColor(group, QPalette::Window, window);
        palette.setColor(group, QPalette::Button, button);
        palette.setColor(group, QPalette::Base, window.darker(120));
        palette.setColor(group, QPalette::WindowText, off ? disabledText : text);
        palette.setColor(group, QPalette::ButtonText, off ? disabledText : text);
        palette.setColor(group, QPalette::Text, off ? disabledText : text);
        palette.setColor(group, QPalette::Highlight, highlight);
        palette.setColor(group, QPalette::HighlightedText, Qt::white);
        palette.setColor(group, QPalette::Light, button.lighter(150));
        palette.setColor(group, QPalette::Midlight, button.lighter(125));
        palette.setColor(group, QPalette::Mid, button.darker(130));
        palette.setColor(group, QPalette::Dark, button.darker(200));
        palette.setColor(group, QPalette::Shadow, Qt::black);
    }
    return palette;
}

struct Theme {
    const char* name;
    const char* style;
    std::optional<QPalette> palette;  // the style's own when none
};

// The colour most of an image shows: the background a mark or a ring is drawn on.
QColor MostCommon(const QImage& image)
{
    std::map<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y)];
    }
    return QColor(
        std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first);
}

// The colour in the middle square of an image that stands out most from `background`: a mark's fill.
QColor MarkIn(const QImage& image, const QColor& background)
{
    QColor best = background;
    for (int y = image.height() / 4; y < image.height() * 3 / 4; ++y) {
        for (int x = image.width() / 4; x < image.width() * 3 / 4; ++x) {
            const QColor c = image.pixelColor(x, y);
            if (Contrast(c, background) > Contrast(best, background))
                best = c;
        }
    }
    return best;
}

// How many pixels the focus changed to a colour at least 3:1 from what was there before.
int RingPixels(const QImage& unfocused, const QImage& focused)
{
    int ring = 0;
    for (int y = 0; y < focused.height(); ++y) {
        for (int x = 0; x < focused.width(); ++x)
            ring += Contrast(focused.pixelColor(x, y), unfocused.pixelColor(x, y)) >= 3.0;
    }
    return ring;
}

class Looks : public ::testing::TestWithParam<Theme> {
protected:
    void SetUp() override
    {
        previousStyle = QApplication::style()->name();
        QApplication::setStyle(QStyleFactory::create(GetParam().style));
        QApplication::setPalette(GetParam().palette.value_or(QApplication::style()->standardPalette()));
        server.start();
        MainSettings settings;
        settings.feedUrl = QString::fromStdString(server.feedUrl());
        settings.audioOutput = "null";
        window = std::make_unique<MainWindow>(settings);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    void TearDown() override
    {
        window.reset();
        QApplication::setStyle(QStyleFactory::create(previousStyle));
        QApplication::setPalette(QApplication::style()->standardPalette());
    }

    QString previousStyle;
    tools::FeedServer server;
    std::unique_ptr<MainWindow> window;
};

// Play, Pause and Stop stand 3:1 against their button when they can act, and plainly dimmer, yet
// there, when they cannot.
TEST_P(Looks, TheMarksStandOutAndDisabledOnesAreDimmer)
{
    for (const char* name : {"playButton", "pauseButton", "stopButton"}) {
        auto* button = control<QToolButton>(*window, name);
        button->setEnabled(false);
        const QImage off = button->grab().toImage();
        button->setEnabled(true);
        const QImage on = button->grab().toImage();
        const QColor background = MostCommon(on);
        const double enabled = Contrast(MarkIn(on, background), background);
        const double disabled = Contrast(MarkIn(off, MostCommon(off)), MostCommon(off));
        EXPECT_GE(enabled, 3.0) << name << " " << MarkIn(on, background).name().toStdString();
        EXPECT_LT(disabled - 1.0, 0.7 * (enabled - 1.0)) << name << " is not plainly dimmer";
        EXPECT_GE(disabled, 1.3) << name << " disabled cannot be seen";
    }
}

// The edge and the played part of the seek bar stand 3:1 against the window and each other; what
// has arrived beyond the position is shown apart from both.
TEST_P(Looks, TheSeekBarsEdgeAndFillStandOut)
{
    auto* bar = control<SeekBar>(*window, "seekBar");
    bar->setRange(0, 100);
    bar->setValue(40);
    bar->setBuffered(80);
    const QImage image = bar->grab().toImage();
    const int middle = image.height() / 2;
    const QColor windowColour = window->palette().color(QPalette::Window);
    const QColor edge = image.pixelColor(0, middle);
    const QColor fill = image.pixelColor(image.width() / 5, middle);
    const QColor buffered = image.pixelColor(image.width() * 3 / 5, middle);
    const QColor empty = image.pixelColor(image.width() * 9 / 10, middle);
    EXPECT_GE(Contrast(edge, windowColour), 3.0) << edge.name().toStdString();
    EXPECT_GE(Contrast(fill, windowColour), 3.0) << fill.name().toStdString();
    EXPECT_GE(Contrast(fill, edge), 3.0) << fill.name().toStdString() << " on " << edge.name().toStdString();
    EXPECT_EQ(empty, windowColour);
    EXPECT_NE(buffered, fill);
    EXPECT_NE(buffered, empty);
}

// The keyboard's focus ring on each kind of control is drawn 3:1 against what it covers.
TEST_P(Looks, EveryFocusRingStandsOut)
{
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);  // some styles ring only once Tab is used
    for (const char* name : {"reloadButton", "episodeList", "playButton", "seekBar", "homepageLink"}) {
        auto* widget = control<QWidget>(*window, name);
        widget->setEnabled(true);
        widget->setFocusPolicy(Qt::StrongFocus);
        window->findChild<QWidget*>("selectButton")->setFocus(Qt::TabFocusReason);
        const QImage unfocused = widget->grab().toImage();
        widget->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(widget->hasFocus()) << name;
        const QImage focused = widget->grab().toImage();
        EXPECT_GE(RingPixels(unfocused, focused), widget->width()) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Themes, Looks,
    ::testing::Values(Theme{"FusionLight", "Fusion", {}},
                      Theme{"FusionDark", "Fusion", Dark("#353535", "#353535", "#ffffff", "#7f7f7f", "#2a82da")},
                      Theme{"FusionDarker", "Fusion", Dark("#424245", "#424245", "#f0f0f0", "#808080", "#12608a")},
                      Theme{"WindowsLight", "Windows", {}},
                      Theme{"WindowsDarker", "Windows", Dark("#424245", "#424245", "#f0f0f0", "#808080", "#12608a")},
                      Theme{"WindowsAdwaitaDark", "Windows",
                            Dark("#353535", "#2d2d2d", "#eeeeec", "#919190", "#15539e")}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// The icon theme's own marks are used where they stand out as well as drawn ones would: dark
// marks on a light palette, but not on a dark one.
TEST(ThemeMarks, TheIconThemesMarksOnlyWhereTheyStandOut)
{
    QTemporaryDir themes;
    ASSERT_TRUE(themes.isValid());
    QDir(themes.path()).mkpath("dark-marks/16x16");
    QFile index(themes.filePath("dark-marks/index.theme"));
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    index.write("[Icon Theme]\nName=dark-marks\nDirectories=16x16\n\n[16x16]\nSize=16\nType=Fixed\n");
    index.close();
    QImage mark(16, 16, QImage::Format_ARGB32);
    mark.fill(Qt::transparent);
    for (int y = 3; y < 13; ++y) {
        for (int x = 4; x < 12; ++x)
            mark.setPixelColor(x, y, QColor("#2e3436"));
    }
    ASSERT_TRUE(mark.save(themes.filePath("dark-marks/16x16/media-playback-start.png")));
    const QStringList paths = QIcon::themeSearchPaths();
    const QString name = QIcon::themeName();
    QIcon::setThemeSearchPaths({themes.path()});
    QIcon::setThemeName("dark-marks");

    const QPalette light = QApplication::style()->standardPalette();
    EXPECT_EQ(playerMarkIcon(PlayerMark::Play, light, 16).name(), "media-playback-start");
    const QPalette dark = Dark("#353535", "#353535", "#ffffff", "#7f7f7f", "#2a82da");
    EXPECT_EQ(playerMarkIcon(PlayerMark::Play, dark, 16).name(), "") << "drawn instead";
    EXPECT_EQ(playerMarkIcon(PlayerMark::Pause, light, 16).name(), "") << "the theme has none";

    QIcon::setThemeName(name);
    QIcon::setThemeSearchPaths(paths);
}

}  // namespace
