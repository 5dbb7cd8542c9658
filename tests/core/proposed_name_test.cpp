// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/ProposedName.h"

#include <gtest/gtest.h>

#include <string>

using namespace nuv;

namespace {

std::string repeated(const std::string& piece, std::size_t times)
{
    std::string s;
    for (std::size_t i = 0; i < times; ++i)
        s += piece;
    return s;
}

// True when `s` is well-formed UTF-8.
bool isUtf8(const std::string& s)
{
    for (std::size_t i = 0; i < s.size();) {
        const auto lead = static_cast<unsigned char>(s[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
        if (length == 0 || i + length > s.size())
            return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        i += length;
    }
    return true;
}

}  // namespace

TEST(proposedFileName, TakesTheLastPartOfTheAddressAsItIs)
{
    const std::pair<const char*, const char*> cases[] = {
        {"http://host/path/episode.mp3", "episode.mp3"},
        {"http://host/play?id=7&fmt=mp3", "play?id=7&fmt=mp3"},  // the query is kept
        {"http://host/a%20b%2F.mp3", "a%20b%2F.mp3"},            // nothing is decoded
        {"http://host/path/", ""},
        {"http://host/Fr\xC3\xBChst\xC3\xBC\x63k \xE6\x97\xA5.mp3", "Fr\xC3\xBChst\xC3\xBC\x63k \xE6\x97\xA5.mp3"},
        {"http://host/..mp3", "..mp3"},
        {"http://host/...", "..."},
    };
    for (auto [url, expected] : cases)
        EXPECT_EQ(proposedFileName(url), expected) << url;
}

TEST(proposedFileName, RemovesControlAndDirectionCharacters)
{
    const std::pair<const char*, const char*> cases[] = {
        {"http://host/talk\xE2\x80\xAE\x33pm.exe", "talk3pm.exe"},  // U+202E: would show as "talkexe.mp3"
        {"http://host/a\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD.mp3", "a.mp3"},  // U+202A..U+202D
        {"http://host/a\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9.mp3", "a.mp3"},  // U+2066..U+2069
        {"http://host/a\xE2\x80\x8E\xE2\x80\x8F\xD8\x9C.mp3", "a.mp3"},                  // LRM, RLM, ALM
        {"http://host/a\tb\r\n\x7F\x01.mp3", "ab.mp3"},                                  // C0 and DEL
        {"http://host/a\xC2\x85\xC2\x9F.mp3", "a.mp3"},                                  // C1
        {"http://host/a\xE2\x80\x8D\xE2\x80\x90.mp3", "a\xE2\x80\x8D\xE2\x80\x90.mp3"},  // ZWJ and hyphen stay
    };
    for (auto [url, expected] : cases)
        EXPECT_EQ(proposedFileName(url), expected) << url;
}

TEST(proposedFileName, ProposesNothingForTheFolderNames)
{
    for (const char* url : {"http://host/.", "http://host/..", "http://host/.\xE2\x80\xAE", "http://host/\t.."})
        EXPECT_EQ(proposedFileName(url), "") << url;
}

TEST(proposedFileName, ShortensALongNameToWholeCharactersKeepingItsExtension)
{
    struct Case {
        const char* what;
        std::string name;
        std::string expectedEnd;
    };
    const Case cases[] = {
        {"ASCII", repeated("a", 300) + ".mp3", "a.mp3"},
        {"two-byte characters", repeated("\xC3\xA9", 150) + ".mp3", "\xC3\xA9.mp3"},
        {"three-byte characters", repeated("\xE6\x97\xA5", 100) + ".ogg", "\xE6\x97\xA5.ogg"},
        {"four-byte characters", repeated("\xF0\x9F\x8E\xA7", 80) + ".m4a", "\xF0\x9F\x8E\xA7.m4a"},
        {"no extension", repeated("\xE6\x97\xA5", 100), "\xE6\x97\xA5"},
        {"a dot only in a long query", "e.mp3?" + repeated("t", 300), "t"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string proposed = proposedFileName("http://host/" + c.name);
        EXPECT_LE(proposed.size(), kMaxFileNameBytes);
        EXPECT_GT(proposed.size(), kMaxFileNameBytes - 4) << "shortened more than needed";
        EXPECT_TRUE(isUtf8(proposed)) << "cut inside a character";
        EXPECT_TRUE(proposed.ends_with(c.expectedEnd)) << proposed;
        EXPECT_EQ(c.name.substr(0, 10), proposed.substr(0, 10));
    }
    const std::string exact = repeated("a", 251) + ".mp3";
    EXPECT_EQ(proposedFileName("http://host/" + exact), exact) << "a name that fits is kept whole";
}
