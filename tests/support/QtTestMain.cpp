// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/LibraryInit.h"

#include <gtest/gtest.h>
#include <QApplication>

// Widgets and the player need an application object, and the player numbers in the C locale;
// tests run offscreen.
int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    nuv::setNumericLocale();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
