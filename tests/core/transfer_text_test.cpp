#include "core/Transfer.h"

#include <gtest/gtest.h>

using namespace nuv;

TEST(downloadPercent, IsTheExactQuotientRoundedDown)
{
    const std::tuple<std::uint64_t, std::uint64_t, std::int64_t> cases[] = {
        {29, 100, 29},  // a double evaluation gives 28
        {1, 3, 33},
        {2, 3, 66},
        {3, 3, 100},
        {0, 3, 0},
        {150, 100, 150},  // more than announced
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
}

TEST(downloadResultMessage, ReportsEveryOutcome)
{
    EXPECT_EQ(downloadResultMessage(S_OK, false), "Download completed.");
    EXPECT_EQ(downloadResultMessage(S_OK, true), "Download completed.");  // a Yes that came too late
    EXPECT_EQ(downloadResultMessage(E_ABORT, true), "Download canceled.");
    EXPECT_EQ(downloadResultMessage(E_ABORT, false), "Download failed.");
    EXPECT_EQ(downloadResultMessage(E_FAIL, false), "Download failed.");
    EXPECT_EQ(downloadResultMessage(E_FAIL, true), "Download failed.");
}
