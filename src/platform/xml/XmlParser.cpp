// SPDX-License-Identifier: GPL-3.0-or-later

// The push parser: a document taken in pieces as a transfer delivers them, with safe options and
// the first error's reason, line and source.

#include "core/Error.h"
#include "platform/xml/XmlDocument.h"
#include "platform/xml/detail/DocumentImpl.h"
#include "platform/xml/detail/Libxml.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <utility>

namespace nuv {

using namespace xml;

class XmlDocument::Parser::Impl {
public:
    Impl() { initialiseLibxml2(); }

    // False once the document is known to be broken: the rest need not be read.
    bool feed(std::string_view piece)
    {
        if (!context_) {
            start_.append(piece);
            if (start_.size() < kStartBytes)
                return true;
            return start();
        }
        return handOver(piece, false);
    }

    // The whole document, or a throw with the reason, line and source of its first error.
    Doc finish()
    {
        if (!context_)
            start();
        if (!firstError_.seen)
            handOver({}, true);
        Doc doc(context_->myDoc, &xmlFreeDoc);
        context_->myDoc = nullptr;
        if (firstError_.seen || !context_->wellFormed || !doc || !xmlDocGetRootElement(doc.get())) {
            const std::string reason = firstError_.seen ? firstError_.message : "The document is empty.";
            throw Error(reason + "\nLine: " + std::to_string(firstError_.line) + "\n" + firstError_.source);
        }
        return doc;
    }

private:
    // libxml2 guesses the encoding from the first four bytes it is given when the context is
    // made (UTF-16 and UTF-32 need no byte-order mark), and reads the XML declaration right
    // only when the whole of it comes in the first piece it parses. So the start of the
    // document is held back until it surely covers both.
    static constexpr std::size_t kEncodingGuessBytes = 4;
    static constexpr std::size_t kStartBytes = 1024;
    static constexpr std::size_t kLargestPiece = 256 * 1024;

    bool start()
    {
        const std::string_view start(start_);
        createContext(start.substr(0, std::min(start.size(), kEncodingGuessBytes)));
        handedOver_ = std::min(start.size(), kEncodingGuessBytes);
        if (start.size() > kEncodingGuessBytes)
            handOver(start.substr(kEncodingGuessBytes), false);
        start_ = std::string();
        return !firstError_.seen;
    }

    // The parser goes on after a fatal error and reports what follows from it; the first error
    // is the one that names the real fault. Its source line is taken while the parser still
    // holds it.
    struct FirstError {
        bool seen = false;
        std::string message;
        int line = 0;
        std::string source;
        bool sourceTaken = false;
    };

    void createContext(std::string_view start)
    {
        ThreadErrorHandlers handlers(this, &onStructuredError, &onGenericError);
        context_.reset(
            xmlCreatePushParserCtxt(nullptr, nullptr, start.data(), static_cast<int>(start.size()), nullptr));
        if (!context_)
            throw Error("Out of memory while reading the episode list.");
        context_->_private = this;
        takeSource();
        context_->sax->serror = &onParserError;
        // Internal entities are expanded (within libxml2's amplification limits); external ones
        // are refused, and neither a DTD nor anything else is ever fetched.
        // Blank text that libxml2 can tell is layout is never made a node, and short texts live
        // inside their node: the node view drops layout text anyway, and a large feed takes
        // much less memory.
        xmlCtxtUseOptions(context_.get(), XML_PARSE_NOENT | XML_PARSE_NONET | XML_PARSE_NOWARNING | XML_PARSE_NOBLANKS |
                                              XML_PARSE_COMPACT);
    }

    // libxml2 misreads a four-byte encoding (UCS-4) when a piece it is given ends inside a
    // character, so the document goes to it in whole four-byte units counted from its start; the
    // bytes held back go with the next piece, or at the end.
    bool handOver(std::string_view piece, bool last)
    {
        std::string joined;
        if (!held_.empty()) {
            joined = std::exchange(held_, {}) + std::string(piece);
            piece = joined;
        }
        // The last unit is kept back too, so that the end of the document always comes with
        // bytes: given the end alone, libxml2 lets a short stray character after the root pass,
        // which it refuses when it comes with the end.
        const std::size_t whole = (handedOver_ + piece.size()) / 4 * 4;
        const std::size_t ready = last ? piece.size() : whole >= handedOver_ + 4 ? whole - 4 - handedOver_ : 0;
        held_.assign(piece.substr(ready));
        handedOver_ += ready;
        if (ready == 0 && !last)
            return !firstError_.seen;
        return parse(piece.substr(0, ready), last);
    }

    bool parse(std::string_view piece, bool last)
    {
        ThreadErrorHandlers handlers(this, &onStructuredError, &onGenericError);
        do {
            // Pieces as large as a transfer's: libxml2 refuses (as "Huge input lookup") to hold
            // more than 10 MB of a document it has not parsed yet.
            const auto size = static_cast<int>(std::min<std::size_t>(piece.size(), kLargestPiece));
            const bool end = last && static_cast<std::size_t>(size) == piece.size();
            xmlParseChunk(context_.get(), piece.data(), size, end ? 1 : 0);
            piece.remove_prefix(static_cast<std::size_t>(size));
            // libxml2 halts without an error of its own when its input cannot be converted.
            if (context_->instate == XML_PARSER_EOF && !end)
                record(fallbackReason_.empty() ? "Input conversion failed" : fallbackReason_, 0);
            takeSource();
        } while (!piece.empty() && !firstError_.seen);
        return !firstError_.seen;
    }

    void record(const std::string& message, int line)
    {
        if (firstError_.seen)
            return;
        firstError_.seen = true;
        firstError_.message = trimmedMessage(message);
        firstError_.line = line;
    }

    // Only the parser's own errors come while its input is in a consistent state; a failed
    // input conversion is reported while the input buffer is being moved, so the line and the
    // source are taken once libxml2 has returned.
    void takeSource()
    {
        const xmlParserInput* input = context_ ? context_->input : nullptr;
        if (!firstError_.seen || firstError_.sourceTaken || !input)
            return;
        firstError_.sourceTaken = true;
        if (firstError_.line <= 0)
            firstError_.line = input->line;
        firstError_.source =
            lineAround(reinterpret_cast<const char*>(input->base), reinterpret_cast<const char*>(input->cur),
                       reinterpret_cast<const char*>(input->end), 40);
    }

    static void onParserError(void* parserContext, xmlError* error)
    {
        auto* self = static_cast<Impl*>(static_cast<xmlParserCtxt*>(parserContext)->_private);
        onStructuredError(self, error);
        self->takeSource();
    }

    static void onStructuredError(void* parser, xmlError* error)
    {
        if (error && error->level >= XML_ERR_ERROR)
            static_cast<Impl*>(parser)->record(error->message ? error->message : "", error->line);
    }

    // Plain messages that libxml2 prints without an error record; kept in case the parse
    // stops with nothing better to say.
    static void onGenericError(void* parser, const char* format, ...)
    {
        auto* self = static_cast<Impl*>(parser);
        if (!self->fallbackReason_.empty())
            return;
        char text[256];
        va_list arguments;
        va_start(arguments, format);
        std::vsnprintf(text, sizeof text, format, arguments);
        va_end(arguments);
        self->fallbackReason_ = trimmedMessage(text);
    }

    std::string start_;
    std::string held_;
    std::size_t handedOver_ = 0;
    ParserContext context_;
    FirstError firstError_;
    std::string fallbackReason_;
};

XmlDocument::Parser::Parser() : impl_(std::make_unique<Impl>()) {}
XmlDocument::Parser::~Parser() = default;

bool XmlDocument::Parser::append(std::string_view piece)
{
    return impl_->feed(piece);
}

XmlDocument XmlDocument::Parser::finish()
{
    return XmlDocument(std::make_unique<XmlDocument::Impl>(impl_->finish()));
}

}  // namespace nuv
