#include "core/Transfer.h"

#include <gtest/gtest.h>

using namespace nuv;

TEST(DownloadPercent, IsTheExactQuotientRoundedDown)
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
        EXPECT_EQ(DownloadPercent(progress, max), expected) << progress << "/" << max;
}

TEST(DownloadProgressText, ShowsMegabytesWithThreeDecimals)
{
    constexpr std::uint64_t MiB = 1024 * 1024;
    EXPECT_EQ(DownloadProgressText(3 * MiB / 2, 3 * MiB), "Downloading... ( 1.500/3.000 MB )");
    EXPECT_EQ(DownloadProgressText(0, 1), "Downloading... ( 0.000/0.000 MB )");
    EXPECT_EQ(DownloadProgressText(2048 * MiB, 1024 * MiB), "Downloading... ( 2048.000/1024.000 MB )");
}

TEST(DownloadResultMessage, ReportsEveryOutcome)
{
    EXPECT_EQ(DownloadResultMessage(S_OK, false), "Download completed.");
    EXPECT_EQ(DownloadResultMessage(S_OK, true), "Download completed.");  // a Yes that came too late
    EXPECT_EQ(DownloadResultMessage(E_ABORT, true), "Download canceled.");
    EXPECT_EQ(DownloadResultMessage(E_ABORT, false), "Download failed.");
    EXPECT_EQ(DownloadResultMessage(E_FAIL, false), "Download failed.");
    EXPECT_EQ(DownloadResultMessage(E_FAIL, true), "Download failed.");
}
