// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/xml/detail/Libxml.h"

namespace nuv::xml {

namespace {

// Never let a document pull in anything from outside: no file, no network.
xmlParserInputPtr refuseExternalEntity(const char*, const char*, xmlParserCtxtPtr)
{
    return nullptr;
}

}  // namespace

void initialiseLibxml2()
{
    // A static local is initialised once even when several threads arrive together, and the others
    // wait until it is done.
    static const bool done = [] {
        xmlInitParser();
        xmlSetExternalEntityLoader(&refuseExternalEntity);
        return true;
    }();
    (void)done;
}

std::string lineAround(const char* begin, const char* at, const char* end, std::size_t maxChars)
{
    if (!begin || !at || at < begin || at > end)
        return {};
    const char* start = at;
    // When `at` is itself on a line break, this yields the line which that break ends.
    while (start > begin && start[-1] != '\n' && start[-1] != '\r')
        --start;
    const char* stop = start;
    for (std::size_t chars = 0; stop < end && *stop != '\n' && *stop != '\r'; ++stop) {
        // UTF-8 continuation bytes (10xxxxxx) are not counted, so the cut never splits a
        // character: with maxChars 2, "aéb" gives "aé", three bytes.
        const bool startsCharacter = (static_cast<unsigned char>(*stop) & 0xC0) != 0x80;
        if (startsCharacter && chars++ == maxChars)
            break;
    }
    return std::string(start, stop);
}

std::string trimmedMessage(std::string message)
{
    while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
        message.pop_back();
    return message;
}

}  // namespace nuv::xml
