// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// libxml2 for the XML room's own use: handles, the process-wide settings, error capture. Only
// src/platform/xml includes it.

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace nuv::xml {

using Doc = std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)>;

// A parse that stops early (a failed transfer, a broken document) leaves its partial document
// with the context; it goes with it.
struct ParserContextDeleter {
    void operator()(xmlParserCtxt* context) const
    {
        xmlFreeDoc(context->myDoc);
        context->myDoc = nullptr;
        xmlFreeParserCtxt(context);
    }
};
using ParserContext = std::unique_ptr<xmlParserCtxt, ParserContextDeleter>;

inline std::string_view view(const xmlChar* s)
{
    return s ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view();
}

// Process-wide libxml2 settings (external entities refused), made once by whichever thread parses
// first.
void initialiseLibxml2();

// The first `maxChars` UTF-8 characters of the line around `at`, within [begin, end).
std::string lineAround(const char* begin, const char* at, const char* end, std::size_t maxChars);

// `message` without the line break and spaces libxml2 ends it with.
std::string trimmedMessage(std::string message);

// libxml2 reports some faults with no parser context at hand (a failed input conversion, for one)
// to the calling thread's handlers, which print to stderr by default. While this guard lives they
// reach `sink` instead, and the thread's previous handlers come back after it.
class ThreadErrorHandlers {
public:
    ThreadErrorHandlers(void* sink, xmlStructuredErrorFunc structured, xmlGenericErrorFunc generic)
        : structured_(xmlStructuredError),
          structuredContext_(xmlStructuredErrorContext),
          generic_(xmlGenericError),
          genericContext_(xmlGenericErrorContext)
    {
        xmlSetStructuredErrorFunc(sink, structured);
        xmlSetGenericErrorFunc(sink, generic);
    }
    ~ThreadErrorHandlers()
    {
        xmlSetStructuredErrorFunc(structuredContext_, structured_);
        xmlSetGenericErrorFunc(genericContext_, generic_);
    }
    ThreadErrorHandlers(const ThreadErrorHandlers&) = delete;
    ThreadErrorHandlers& operator=(const ThreadErrorHandlers&) = delete;

private:
    xmlStructuredErrorFunc structured_;
    void* structuredContext_;
    xmlGenericErrorFunc generic_;
    void* genericContext_;
};

}  // namespace nuv::xml
