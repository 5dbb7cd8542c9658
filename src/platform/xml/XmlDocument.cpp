// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/xml/XmlDocument.h"

#include "core/Error.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <deque>
#include <utility>

namespace nuv {

namespace {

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

std::string_view view(const xmlChar* s)
{
    return s ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view();
}

// Never let a document pull in anything from outside: no file, no network.
xmlParserInputPtr refuseExternalEntity(const char*, const char*, xmlParserCtxtPtr)
{
    return nullptr;
}

// Process-wide libxml2 settings, made once by whichever thread parses first.
void initialiseLibxml2()
{
    static const bool done = [] {
        xmlInitParser();
        xmlSetExternalEntityLoader(&refuseExternalEntity);
        return true;
    }();
    (void)done;
}

// The first `maxChars` UTF-8 characters of the line around `at`, within [begin, end).
std::string lineAround(const char* begin, const char* at, const char* end, std::size_t maxChars)
{
    if (!begin || !at || at < begin || at > end)
        return {};
    const char* start = at;
    while (start > begin && start[-1] != '\n' && start[-1] != '\r')
        --start;
    const char* stop = start;
    for (std::size_t chars = 0; stop < end && *stop != '\n' && *stop != '\r'; ++stop) {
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

bool isWhitespaceText(const xmlNode* node)
{
    return node->type == XML_TEXT_NODE && xmlIsBlankNode(const_cast<xmlNode*>(node));
}

// Whitespace-only text between elements is layout, not content: the node view skips it.
xmlNode* skipLayout(xmlNode* node)
{
    while (node && isWhitespaceText(node))
        node = node->next;
    return node;
}

NodeKind kindOf(const xmlNode* node)
{
    switch (node->type) {
        case XML_ELEMENT_NODE:
            return NodeKind::Element;
        case XML_TEXT_NODE:
            return NodeKind::Text;
        case XML_CDATA_SECTION_NODE:
            return NodeKind::CData;
        default:
            return NodeKind::Other;
    }
}

std::string qualifiedName(const xmlNode* node)
{
    std::string name(view(node->name));
    if (node->ns && node->ns->prefix)
        name = std::string(view(node->ns->prefix)) + ":" + name;
    return name;
}

std::string_view namespaceOf(const xmlNode* node)
{
    return node->ns ? view(node->ns->href) : std::string_view();
}

bool matches(const xmlNode* candidate, std::string_view wanted, std::string_view parentNamespace)
{
    const std::string_view local = view(candidate->name);
    if (!candidate->ns || !candidate->ns->prefix)
        return matchesName({local, local, namespaceOf(candidate)}, wanted, parentNamespace);
    const std::string qualified = qualifiedName(candidate);
    return matchesName({qualified, local, namespaceOf(candidate)}, wanted, parentNamespace);
}

}  // namespace

struct XmlDocument::Impl {
    class XmlNode final : public Node {
    public:
        XmlNode(Impl& owner, xmlNode* node) : owner_(owner), node_(node) {}

        const Node* firstChild() const override
        {
            return node_->type == XML_ELEMENT_NODE ? owner_.wrap(skipLayout(node_->children)) : nullptr;
        }

        const Node* findChild(std::string_view name) const override
        {
            if (node_->type != XML_ELEMENT_NODE)
                return nullptr;
            const std::string_view ns = namespaceOf(node_);
            for (xmlNode* child = node_->children; child; child = child->next)
                if (child->type == XML_ELEMENT_NODE && matches(child, name, ns))
                    return owner_.wrap(child);
            return nullptr;
        }

        const Node* findAttribute(std::string_view name) const override
        {
            if (node_->type != XML_ELEMENT_NODE)
                return nullptr;
            for (xmlAttr* attribute = node_->properties; attribute; attribute = attribute->next)
                if (matches(reinterpret_cast<xmlNode*>(attribute), name, {}))
                    return owner_.wrap(reinterpret_cast<xmlNode*>(attribute));
            return nullptr;
        }

        std::string text() const override
        {
            if (node_->type == XML_ELEMENT_NODE) {
                const xmlNode* first = skipLayout(node_->children);
                std::size_t count = 0;
                for (xmlNode* child = skipLayout(node_->children); child; child = skipLayout(child->next))
                    ++count;
                return elementText(qualifiedName(node_), count, first ? kindOf(first) : NodeKind::Other,
                                   first ? view(first->content) : std::string_view());
            }
            std::unique_ptr<xmlChar, decltype(xmlFree)> content(xmlNodeGetContent(node_), xmlFree);
            return std::string(view(content.get()));
        }

        const Node* nextSibling() const override
        {
            return node_->type == XML_ATTRIBUTE_NODE ? nullptr : owner_.wrap(skipLayout(node_->next));
        }

    private:
        Impl& owner_;
        xmlNode* node_;
    };

    explicit Impl(Doc parsed) : doc(std::move(parsed)) {}

    // One wrapper per node, made when first asked for and kept with the document.
    const Node* wrap(xmlNode* node)
    {
        if (!node)
            return nullptr;
        if (!node->_private)
            node->_private = &wrappers.emplace_back(*this, node);
        return static_cast<const Node*>(node->_private);
    }

    Doc doc;
    std::deque<XmlNode> wrappers;
};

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
        const std::size_t ready = last ? piece.size() : (handedOver_ + piece.size()) / 4 * 4 - handedOver_;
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

XmlDocument XmlDocument::parse(std::string_view bytes)
{
    Parser parser;
    parser.append(bytes);
    return parser.finish();
}

XmlDocument::XmlDocument(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
XmlDocument::XmlDocument(XmlDocument&&) noexcept = default;
XmlDocument& XmlDocument::operator=(XmlDocument&&) noexcept = default;
XmlDocument::~XmlDocument() = default;

void setUpXmlParser()
{
    initialiseLibxml2();
}

const Node& XmlDocument::documentElement() const
{
    return *impl_->wrap(xmlDocGetRootElement(impl_->doc.get()));
}

}  // namespace nuv
