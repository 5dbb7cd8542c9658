// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/net/LibraryInit.h"
#include "platform/player/NumericLocale.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QFont>

// libcurl is set up before any thread starts, as the program does; widgets and the player need an
// application object, and the player numbers in the C locale; tests run offscreen, at the 11 px font
// the windows were drawn for (in a face of Tahoma's widths), unless a test sets another.
int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    nuv::setUpLibraries();
    QApplication app(argc, argv);
    nuv::setNumericLocale();
    QFont drawnFont("Liberation Sans");
    drawnFont.setPixelSize(11);
    QApplication::setFont(drawnFont);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
