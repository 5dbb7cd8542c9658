// SPDX-License-Identifier: GPL-3.0-or-later

#include "DownloadServiceFixture.h"

using namespace nuv;
using namespace nuv::testing_download;
using nuv::tools::FeedServer;
using nuv::tools::Misbehaviour;

namespace {

// However the connection drops and the server answers the next try, the saved file is what the
// server last served, byte for byte.
TEST_F(DownloadServiceTest, ADroppedTransferResumesAndSavesWhatTheServerLastServed)
{
    const std::string first = Varied('a');
    const std::string second = Varied('b');
    const std::string etag = "\"v1\"";
    const std::string date = "Sat, 01 Mar 2025 12:00:00 GMT";
    const struct {
        const char* name;
        tools::FlakyFile how;
        quint64 announcedLength;
        std::vector<const char*> ranges;  // what each try asked for, "" for the whole file
        std::vector<std::string> ifRange;
    } cases[] = {
        {"ranges served", {.body = first, .etag = etag, .dropsAt = {300'000}}, 0, {"", "bytes=300000-"}, {"", etag}},
        {"three drops, dated file",
         {.body = first, .lastModified = date, .dropsAt = {100'000, 100'000, 650'000}},
         0,
         {"", "bytes=100000-", "bytes=100000-", "bytes=650000-"},
         {"", date, date, date}},
        {"ranges ignored",
         {.body = first, .etag = etag, .ranges = false, .dropsAt = {300'000, 500'000}},
         0,
         {"", "bytes=300000-", "bytes=500000-"},
         {"", etag, etag}},
        {"the file changed",
         {.body = first, .etag = etag, .dropsAt = {300'000}, .changesTo = second},
         0,
         {"", "bytes=300000-"},
         {"", etag}},
        {"no validator, the file grew",
         {.body = first, .dropsAt = {300'000}, .changesTo = first + "more"},
         0,
         {"", "bytes=300000-", ""},
         {"", "", ""}},
        {"no length, a clean end before the check's",
         {.body = first, .dropsAt = {300'000}, .closeDelimited = true},
         first.size(),
         {"", "bytes=300000-"},
         {"", ""}},
        // If-Range compares strongly: a weak tag would bring the whole file at every drop.
        {"weak tag, dated file",
         {.body = first, .etag = "W/\"v1\"", .lastModified = date, .dropsAt = {300'000}},
         0,
         {"", "bytes=300000-"},
         {"", date}},
        {"weak tag alone, the range checked by its total",
         {.body = first, .etag = "W/\"v1\"", .dropsAt = {300'000}},
         0,
         {"", "bytes=300000-"},
         {"", ""}},
        {"weak tag alone, the file changed",
         {.body = first, .etag = "W/\"v1\"", .dropsAt = {300'000}, .changesTo = first + "more"},
         0,
         {"", "bytes=300000-", ""},
         {"", "", ""}},
        // Nothing is left past the end of a file that shrank: it is fetched again from zero.
        {"no validator, the file shrank",
         {.body = first, .dropsAt = {800'000}, .changesTo = first.substr(0, 500'000)},
         0,
         {"", "bytes=800000-", ""},
         {"", "", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        server.faults().flaky("/episode.mp3", c.how);

        EXPECT_EQ(download(Url("/episode.mp3"), Target(), kQuickRetries, neverCancel, c.announcedLength),
                  TransferResult::Completed);

        EXPECT_EQ(reason, QString());
        EXPECT_EQ(Read(Target()).toStdString(), server.faults().currentBody("/episode.mp3"));
        EXPECT_EQ(Entries(), QStringList{"episode.mp3"});
        EXPECT_EQ(reports.back().progress, server.faults().currentBody("/episode.mp3").size());
        const auto requests = server.requests();
        ASSERT_GE(requests.size(), 2u);
        ASSERT_LE(requests.size(), c.ranges.size() + 1);
        for (std::size_t i = 0; i < c.ranges.size() && i < requests.size(); ++i) {
            SCOPED_TRACE(i);
            const auto range = requests[i].headers.find("range");
            const auto ifRange = requests[i].headers.find("if-range");
            EXPECT_EQ(range == requests[i].headers.end() ? "" : range->second, c.ranges[i]);
            EXPECT_EQ(ifRange == requests[i].headers.end() ? "" : ifRange->second, c.ifRange[i]);
        }
    }
}

// A body that ends cleanly by its own framing is complete, as HTTP says, whatever the check was
// told: a host that inserts ads serves another file at each request. Only a body ended by the
// connection's close is held against the check's length.
TEST_F(DownloadServiceTest, TheAnswersOwnFramingDecidesWhereItEnds)
{
    const std::string file = Varied('c');
    const struct {
        const char* name;
        bool chunked;
        quint64 announcedLength;
        std::size_t requests;
        std::string saved;
    } cases[] = {
        {"chunked, no length known", true, 0, 1, file.substr(0, 300'000)},
        {"chunked, shorter than the check's length", true, file.size(), 1, file.substr(0, 300'000)},
        {"closed, no length known", false, 0, 1, file.substr(0, 300'000)},
        {"closed short of the check's length", false, file.size(), 2, file},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        server.faults().flaky(
            "/episode.mp3",
            {.body = file, .dropsAt = {300'000}, .chunkedCleanDrops = c.chunked, .closeDelimited = !c.chunked});

        EXPECT_EQ(download(Url("/episode.mp3"), Target(), kQuickRetries, neverCancel, c.announcedLength),
                  TransferResult::Completed);

        EXPECT_EQ(Read(Target()).toStdString(), c.saved);
        EXPECT_EQ(server.requests().size(), c.requests);
        if (c.announcedLength) {
            EXPECT_EQ(reports.back().max, c.saved.size()) << "the bar ends full";
        }
    }
}

// Only tries in a row that bring nothing count: a link that drops every few kilobytes, many more
// times than the limit, still finishes; an outage is ridden out for `retries` empty tries, and
// one more fails with the last reason, leaving the old file.
TEST_F(DownloadServiceTest, OnlyTriesInARowThatBringNothingAreCounted)
{
    const std::string file = Varied('d');
    const NetTimeouts threeEmptyTries{.retries = 3, .retryPause = std::chrono::milliseconds(1)};
    std::vector<std::uint64_t> everyFewKilobytes;
    for (std::uint64_t at = 20'000; at < file.size(); at += 20'000)
        everyFewKilobytes.push_back(at);
    const struct {
        const char* name;
        std::vector<std::uint64_t> dropsAt;
        TransferResult expected;
        std::size_t requests;
    } cases[] = {
        {"a drop every 20 kB, 49 times", everyFewKilobytes, TransferResult::Completed, 50},
        {"an outage of two empty tries, twice", {1000, 1000, 1000, 5000, 5000, 5000}, TransferResult::Completed, 7},
        {"an outage of three empty tries", {1000, 1000, 1000, 1000, 1000}, TransferResult::ConnectionBroken, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PutOldFile();
        server.clearRequests();
        server.faults().flaky("/episode.mp3", {.body = file, .etag = "\"v1\"", .dropsAt = c.dropsAt});

        EXPECT_EQ(download(Url("/episode.mp3"), Target(), threeEmptyTries), c.expected);

        EXPECT_EQ(server.requests().size(), c.requests);
        if (c.expected == TransferResult::Completed) {
            EXPECT_EQ(Read(Target()).toStdString(), file);
        } else {
            EXPECT_TRUE(reason.contains("999000")) << reason.toStdString() << ": the bytes missing";
            EXPECT_EQ(Read(Target()), kOldContent);
        }
        EXPECT_EQ(Entries(), QStringList{"episode.mp3"});
    }
}

// A network down for a while, at a hundredth of the time: the pauses between tries that bring
// nothing (1.5 s here, 2.5 min by default) ride out an outage of a minute (0.6 s); a longer one
// fails.
TEST_F(DownloadServiceTest, AnOutageIsRiddenOutForAsLongAsThePausesLast)
{
    const std::string file = Varied('g');
    const NetTimeouts hundredthOfTheTime{.retryPause = std::chrono::milliseconds(10),
                                         .longestRetryPause = std::chrono::milliseconds(300)};
    const struct {
        const char* name;
        std::chrono::milliseconds outage;
        TransferResult expected;
    } cases[] = {
        {"a minute", std::chrono::milliseconds(600), TransferResult::Completed},
        {"five minutes", std::chrono::seconds(3), TransferResult::ConnectionBroken},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(Target());
        server.faults().flaky("/episode.mp3",
                              {.body = file, .etag = "\"v1\"", .dropsAt = {400'000}, .outage = c.outage});

        EXPECT_EQ(download(Url("/episode.mp3"), Target(), hundredthOfTheTime), c.expected);

        if (c.expected == TransferResult::Completed) {
            EXPECT_EQ(Read(Target()).toStdString(), file);
        } else {
            EXPECT_TRUE(Entries().isEmpty());
        }
    }
}

// As the player rides out about two minutes without its server, so does a download by default.
TEST(DownloadRetries, TheDefaultsRideOutTwoMinutesOfOutage)
{
    const NetTimeouts defaults;
    std::chrono::milliseconds paused{0};
    for (int empty = 0; empty < defaults.retries; ++empty)
        paused += defaults.pauseAfter(empty);
    EXPECT_GE(paused, std::chrono::minutes(2));
    EXPECT_EQ(defaults.pauseAfter(0), std::chrono::seconds(1)) << "a single drop is taken up at once";
}

// A 416 to a resumed try: all of the file is here when its total is what is held (a length
// announced too large), otherwise the file shrank (see above).

}  // namespace
