// SPDX-License-Identifier: GPL-3.0-or-later

// The reference for the start-up benchmark: a bare Qt Widgets program showing the main window's
// controls at their places, with none of the program behind them (no feed, player, D-Bus or
// network). It links Qt Widgets alone.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>

namespace {

template <class Control>
Control* place(Control* control, int left, int top, int width, int height)
{
    control->setGeometry(left, top, width, height);
    return control;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle("Bare window");
    window.setFixedSize(590, 68);
    QFont font;
    font.setFamilies({"Tahoma", "Liberation Sans", "Arimo", "Arial", "DejaVu Sans"});
    font.setPixelSize(11);
    window.setFont(font);

    place(new QLabel("00:00:00", &window), 544, 25, 44, 13);
    place(new QLabel("00:00:00", &window), 544, 36, 44, 13);
    place(new QLabel("https://nuv.example.org", &window), 2, 52, 148, 13)->setCursor(Qt::PointingHandCursor);
    auto* list = place(new QComboBox(&window), 53, 2, 432, 21);
    list->addItems({"First episode", "Second episode"});
    auto* bar = place(new QWidget(&window), 1, 25, 85, 24);
    const QStyle::StandardPixmap icons[] = {QStyle::SP_MediaPlay, QStyle::SP_MediaPause, QStyle::SP_MediaStop};
    for (int i = 0; i < 3; ++i) {
        auto* button = place(new QToolButton(bar), 28 * i, 0, i == 2 ? 29 : 28, 24);
        button->setIcon(window.style()->standardIcon(icons[i]));
        button->setEnabled(false);
    }
    place(new QProgressBar(&window), 87, 25, 455, 24)->setRange(0, 1);
    place(new QPushButton("Reload", &window), 1, 1, 50, 23);
    place(new QPushButton("Download", &window), 530, 1, 58, 23);
    place(new QPushButton("Select", &window), 486, 1, 44, 23);
    place(new QPlainTextEdit("First episode\nSecond episode", &window), -5, 70, 587, 376);

    window.show();
    return app.exec();
}
