// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/net/WriteBehind.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <vector>

namespace nuv {
namespace {

// The disk as the write-behind sees it: every request recorded, answered with `answer`.
struct Request {
    std::uint64_t offset;
    bool waits;
};
std::vector<Request> requests;
int answer = 0;              // the errno to fail with; 0 succeeds
bool failOnlyWaits = false;  // as a write-back error is reported: to whoever waits for it

int recordingDisk(int, off64_t offset, off64_t count, unsigned int flags)
{
    EXPECT_EQ(static_cast<std::uint64_t>(count), WriteBehind::kStretch);
    EXPECT_TRUE(flags & SYNC_FILE_RANGE_WRITE);
    requests.push_back({static_cast<std::uint64_t>(offset), (flags & SYNC_FILE_RANGE_WAIT_AFTER) != 0});
    if (answer == 0 || (failOnlyWaits && !(flags & SYNC_FILE_RANGE_WAIT_AFTER)))
        return 0;
    errno = answer;
    return -1;
}

class WriteBehindTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        requests.clear();
        answer = 0;
        failOnlyWaits = false;
    }
};

constexpr std::uint64_t kStretch = WriteBehind::kStretch;

// Each whole stretch is started once, in order, and never more than the window is left unwritten:
// once the window is full every new stretch waits for the oldest one still in flight.
TEST_F(WriteBehindTest, StartsEachStretchOnceAndBoundsWhatIsUnwritten)
{
    WriteBehind writeBehind(3, &recordingDisk);
    std::uint64_t size = 0;
    std::uint64_t nextStart = 0;
    std::uint64_t writtenUpTo = 0;  // everything before this is known to be on disk
    for (int piece = 0; piece < 400; ++piece) {
        size += 512 * 1024 + 17;  // pieces that do not line up with the stretches
        const std::size_t before = requests.size();
        writeBehind.grown(size);
        for (std::size_t i = before; i < requests.size(); ++i) {
            if (requests[i].waits) {
                EXPECT_EQ(requests[i].offset, writtenUpTo) << "waited out of order";
                writtenUpTo += kStretch;
            } else {
                EXPECT_EQ(requests[i].offset, nextStart) << "started out of order";
                nextStart += kStretch;
            }
        }
        EXPECT_EQ(nextStart, size / kStretch * kStretch) << "a whole stretch was not started";
        EXPECT_LE(nextStart - writtenUpTo, WriteBehind::kInFlight + kStretch) << "too much left unwritten";
    }
    EXPECT_GT(writtenUpTo, 0u) << "the file never grew past the window";
    EXPECT_EQ(writeBehind.error(), 0);
}

// A file system that cannot write a file out early is not asked again and is no error; the
// first real error is kept, and nothing more is asked after it.
TEST_F(WriteBehindTest, TellsUnsupportedFromErrorsAndKeepsTheFirstError)
{
    struct Case {
        int answer;
        int error;
    };
    for (const Case c : {Case{EINVAL, 0}, Case{ESPIPE, 0}, Case{ENOSYS, 0}, Case{EOPNOTSUPP, 0}, Case{EIO, EIO},
                         Case{ENOSPC, ENOSPC}, Case{EDQUOT, EDQUOT}}) {
        SCOPED_TRACE(c.answer);
        requests.clear();
        answer = c.answer;
        WriteBehind writeBehind(3, &recordingDisk);

        writeBehind.grown(3 * kStretch);
        answer = EBADF;
        writeBehind.grown(20 * kStretch);

        EXPECT_EQ(requests.size(), 1u) << "asked again after the first answer";
        EXPECT_EQ(writeBehind.error(), c.error);
    }
}

// An error seen only while waiting for an older stretch (a failed write-back) is kept as well.
TEST_F(WriteBehindTest, KeepsAnErrorSeenWhileWaiting)
{
    WriteBehind writeBehind(3, &recordingDisk);
    writeBehind.grown(WriteBehind::kInFlight + kStretch);
    ASSERT_EQ(writeBehind.error(), 0);
    answer = EIO;
    failOnlyWaits = true;

    writeBehind.grown(WriteBehind::kInFlight + 2 * kStretch);

    EXPECT_EQ(writeBehind.error(), EIO);
    ASSERT_FALSE(requests.empty());
    EXPECT_TRUE(requests.back().waits);
}

// Without a file there is nothing to write out.
TEST_F(WriteBehindTest, NoFileAsksNothing)
{
    WriteBehind writeBehind(-1, &recordingDisk);
    writeBehind.grown(100 * kStretch);
    EXPECT_TRUE(requests.empty());
    EXPECT_EQ(writeBehind.error(), 0);
}

}  // namespace
}  // namespace nuv
