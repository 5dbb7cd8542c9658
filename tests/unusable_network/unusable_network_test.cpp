// SPDX-License-Identifier: GPL-3.0-or-later

// Run with LD_LIBRARY_PATH naming the folder of an unusable libcurl.so.4 (CTest does), which is
// found before the system's, as on a machine whose libcurl is broken.
#include "FeedServer.h"
#include "core/Error.h"
#include "platform/CurlLibrary.h"
#include "ui/MainWindow.h"

#include <gtest/gtest.h>

using namespace nuv;

namespace {

TEST(UnusableNetwork, TheWindowIsRefusedWithTheReasonInsteadOfACrash)
{
    tools::FeedServer server;
    server.start();
    const curl::EarlyLoad loading;
    EXPECT_EQ(curl::loadFailure(), "") << "the library itself loads; its functions are missing";
    MainSettings settings;
    settings.feedUrl = QString::fromStdString(server.feedUrl());
    try {
        MainWindow window(settings);
        ADD_FAILURE() << "a window without a network library";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "The network library could not be started.");
    }
    EXPECT_TRUE(server.requests().empty());
}

}  // namespace
