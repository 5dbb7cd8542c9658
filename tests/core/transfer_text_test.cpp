// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/Transfer.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace nuv;

TEST(downloadPercent, IsTheExactQuotientRoundedDown)
{
    const std::tuple<std::uint64_t, std::uint64_t, std::int64_t> cases[] = {
        {29, 100, 29},  // a double evaluation gives 28
        {1, 3, 33},
        {2, 3, 66},
        {3, 3, 100},
        {0, 3, 0},
        {150, 100, 150},                  // more than announced
        {0xFFFFFFFFu, 0xFFFFFFFFu, 100},  // the product needs more than 32 bits
        {0xFFFFFFFEu, 0xFFFFFFFFu, 99},
    };
    for (auto [progress, max, expected] : cases)
        EXPECT_EQ(downloadPercent(progress, max), expected) << progress << "/" << max;
}

TEST(downloadProgressText, ShowsMegabytesWithThreeDecimals)
{
    constexpr std::uint64_t MiB = 1024 * 1024;
    EXPECT_EQ(downloadProgressText(3 * MiB / 2, 3 * MiB), "Downloading... ( 1.500/3.000 MB )");
    EXPECT_EQ(downloadProgressText(0, 1), "Downloading... ( 0.000/0.000 MB )");
    EXPECT_EQ(downloadProgressText(2048 * MiB, 1024 * MiB), "Downloading... ( 2048.000/1024.000 MB )");
    EXPECT_EQ(downloadProgressText(0xFFFFFFFFull, 0x100000000ull), "Downloading... ( 4096.000/4096.000 MB )");
    EXPECT_EQ(downloadProgressText(1, 3 * MiB), "Downloading... ( 0.000/3.000 MB )");
    EXPECT_EQ(downloadProgressText(MiB - 1, MiB), "Downloading... ( 1.000/1.000 MB )");  // rounded as printf
}

TEST(downloadResultMessage, ReportsEveryOutcome)
{
    EXPECT_EQ(downloadResultMessage(TransferResult::Completed), "Download completed.");
    EXPECT_EQ(downloadResultMessage(TransferResult::Cancelled), "Download canceled.");
    for (const TransferResult failure :
         {TransferResult::CannotConnect, TransferResult::ServerRefused, TransferResult::ConnectionBroken,
          TransferResult::TimedOut, TransferResult::CannotSave})
        EXPECT_EQ(downloadResultMessage(failure), "Download failed.");
}

// The user's locale may write decimals with a comma; the label must not follow it. The locale is
// generated here (localedef into a temporary LOCPATH), since a build machine usually has none.
TEST(downloadProgressText, KeepsTheDecimalPointInACommaLocale)
{
    char folder[] = "/tmp/nuv-locale-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string made = std::string(folder) + "/de_DE.UTF-8";
    const std::string command = "localedef -i de_DE -f UTF-8 '" + made + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) {
        std::system(("rm -rf '" + std::string(folder) + "'").c_str());
        GTEST_SKIP() << "localedef could not make de_DE.UTF-8 (is the locales package installed?)";
    }
    setenv("LOCPATH", folder, 1);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
    char printed[16];
    std::snprintf(printed, sizeof printed, "%.3f", 1.5);

    const std::string text = downloadProgressText(3 * 1024 * 1024 / 2, 3 * 1024 * 1024);

    std::setlocale(LC_ALL, "C");
    unsetenv("LOCPATH");
    std::system(("rm -rf '" + std::string(folder) + "'").c_str());
    EXPECT_STREQ(printed, "1,500") << "the comma locale is in force";
    EXPECT_EQ(text, "Downloading... ( 1.500/3.000 MB )");
}
