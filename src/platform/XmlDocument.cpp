/*
 * Builds a libxml2 tree from bytes that come in one block or piece by piece from a download, and
 * shows it through the Node interface. Both ways in feed a push parser and then call Finish, which
 * hands over the tree or throws an Error made from the first fault recorded. The tree then belongs
 * to Impl, which makes a node's wrapper on first request and keeps its address in that node's
 * _private field. Node pointers therefore last as long as the Impl, and survive a move of the
 * XmlDocument.
 */
#include "platform/XmlDocument.h"

#include "core/Error.h"
#include "platform/HttpClient.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <deque>

namespace nuv {

namespace {

using Doc = std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)>;
using ParserContext = std::unique_ptr<xmlParserCtxt, decltype(&xmlFreeParserCtxt)>;

// Borrows the bytes without copying, so the view is good only while the tree or buffer behind it
// lives; null becomes an empty view.
std::string_view View(const xmlChar* s)
{
    return s ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view();
}

// Never let a document pull in anything from outside: no file, no network.
xmlParserInputPtr RefuseExternalEntity(const char*, const char*, xmlParserCtxtPtr)
{
    return nullptr;
}

// The parser goes on after a fatal error and reports what follows from it; the first error
// is the one that names the real fault. Its source line is taken while the parser still holds it.
struct FirstError {
    bool seen = false;
    std::string message;
    int line = 0;
    std::string source;
};

// The first `maxChars` UTF-8 characters of the line around `at`, within [begin, end).
std::string LineAround(const char* begin, const char* at, const char* end, std::size_t maxChars)
{
    if (!begin || !at || at < begin || at > end)
        return {};
    // Goes back to the start of the line, or of what the buffer still holds if the line began
    // earlier.
    const char* start = at;
    while (start > begin && start[-1] != '\n' && start[-1] != '\r')
        --start;
    const char* stop = start;
    for (std::size_t chars = 0; stop < end && *stop != '\n' && *stop != '\r'; ++stop) {
        // UTF-8 continuation bytes have the form 10xxxxxx and are not counted. With maxChars 2 and
        // "aéb", the a and both bytes of é are kept and b ends the copy, so the limit never splits
        // a character.
        const bool startsCharacter = (static_cast<unsigned char>(*stop) & 0xC0) != 0x80;
        if (startsCharacter && chars++ == maxChars)
            break;
    }
    return std::string(start, stop);
}

void KeepFirstError(void* parserContext, xmlError* error)
{
    auto* context = static_cast<xmlParserCtxt*>(parserContext);
    auto* first = static_cast<FirstError*>(context->_private);
    // Warnings are passed over, but a recoverable error counts like a fatal one: a namespace error
    // fails even a well-formed document.
    if (first->seen || !error || error->level < XML_ERR_ERROR)
        return;
    first->seen = true;
    first->message = error->message ? error->message : "";
    // libxml2 ends its messages with a newline; Finish adds its own line breaks.
    while (!first->message.empty() && (first->message.back() == '\n' || first->message.back() == ' '))
        first->message.pop_back();
    first->line = error->line;
    if (const xmlParserInput* input = context->input)
        first->source = LineAround(reinterpret_cast<const char*>(input->base), reinterpret_cast<const char*>(input->cur),
                                   reinterpret_cast<const char*>(input->end), 40);
}

// Parses a document that arrives in pieces.
class StreamingParser {
public:
    // With null user data libxml2 passes the parser context itself to the callbacks, which the
    // cast in KeepFirstError relies on.
    StreamingParser() : context_(xmlCreatePushParserCtxt(nullptr, nullptr, nullptr, 0, nullptr), &xmlFreeParserCtxt)
    {
        // The loader is one setting for the whole process, so the static installs it once, with
        // the first parser.
        static const bool loaderInstalled = (xmlSetExternalEntityLoader(&RefuseExternalEntity), true);
        (void)loaderInstalled;
        if (!context_)
            throw Error("Out of memory while reading the episode list.");
        // The context keeps the address of a member, so a StreamingParser must stay where it was
        // built.
        context_->_private = &firstError_;
        context_->sax->serror = &KeepFirstError;
        // Internal entities are expanded (within libxml2's amplification limits); external ones
        // are refused, and neither a DTD nor anything else is ever fetched.
        xmlCtxtUseOptions(context_.get(), XML_PARSE_NOENT | XML_PARSE_NONET | XML_PARSE_NOWARNING);
    }

    // False once the document is known to be broken: the rest need not be read.
    bool Feed(std::string_view piece)
    {
        while (!piece.empty() && !firstError_.seen) {
            // xmlParseChunk takes its length as an int, so big pieces go in steps of at most 16
            // MiB: 40 MiB becomes 16, 16 and 8.
            const auto size = static_cast<int>(std::min<std::size_t>(piece.size(), 1 << 24));
            xmlParseChunk(context_.get(), piece.data(), size, 0);
            piece.remove_prefix(static_cast<std::size_t>(size));
        }
        return !firstError_.seen;
    }

    // The whole document, or a throw with the reason, line and source of its first error.
    Doc Finish()
    {
        // The closing call makes the parser report a document that stops too early, such as one
        // with an unclosed element.
        if (!firstError_.seen)
            xmlParseChunk(context_.get(), nullptr, 0, 1);
        // Freeing a parser context does not free its tree. Held here, the tree is also released
        // when the throw below is taken.
        Doc doc(context_->myDoc, &xmlFreeDoc);
        context_->myDoc = nullptr;
        if (firstError_.seen || !context_->wellFormed || !doc || !xmlDocGetRootElement(doc.get())) {
            const std::string reason = firstError_.seen ? firstError_.message : "The document is empty.";
            throw Error(reason + "\nLine: " + std::to_string(firstError_.line) + "\n" + firstError_.source);
        }
        return doc;
    }

private:
    ParserContext context_;
    FirstError firstError_;
};

bool IsWhitespaceText(const xmlNode* node)
{
    // The type test leaves CDATA out, so a CDATA section holding only spaces still counts as
    // content.
    return node->type == XML_TEXT_NODE && xmlIsBlankNode(const_cast<xmlNode*>(node));
}

// Whitespace-only text between elements is layout, not content: the node view skips it.
xmlNode* SkipLayout(xmlNode* node)
{
    while (node && IsWhitespaceText(node))
        node = node->next;
    return node;
}

NodeKind KindOf(const xmlNode* node)
{
    switch (node->type) {
    case XML_ELEMENT_NODE: return NodeKind::Element;
    case XML_TEXT_NODE: return NodeKind::Text;
    case XML_CDATA_SECTION_NODE: return NodeKind::CData;
    default: return NodeKind::Other;
    }
}

std::string QualifiedName(const xmlNode* node)
{
    std::string name(View(node->name));
    if (node->ns && node->ns->prefix)
        name = std::string(View(node->ns->prefix)) + ":" + name;
    return name;
}

std::string_view NamespaceOf(const xmlNode* node)
{
    return node->ns ? View(node->ns->href) : std::string_view();
}

bool Matches(const xmlNode* candidate, std::string_view wanted, std::string_view parentNamespace)
{
    // Without a prefix both names are the same view into the tree and no string is built;
    // otherwise `qualified` must live until matchesName returns.
    const std::string_view local = View(candidate->name);
    if (!candidate->ns || !candidate->ns->prefix)
        return matchesName({local, local, NamespaceOf(candidate)}, wanted, parentNamespace);
    const std::string qualified = QualifiedName(candidate);
    return matchesName({qualified, local, NamespaceOf(candidate)}, wanted, parentNamespace);
}

}  // namespace

struct XmlDocument::Impl {
    class XmlNode final : public Node {
    public:
        XmlNode(Impl& owner, xmlNode* node) : owner_(owner), node_(node) {}

        const Node* firstChild() const override
        {
            return node_->type == XML_ELEMENT_NODE ? owner_.Wrap(SkipLayout(node_->children)) : nullptr;
        }

        const Node* findChild(std::string_view name) const override
        {
            if (node_->type != XML_ELEMENT_NODE)
                return nullptr;
            const std::string_view ns = NamespaceOf(node_);
            for (xmlNode* child = node_->children; child; child = child->next)
                if (child->type == XML_ELEMENT_NODE && Matches(child, name, ns))
                    return owner_.Wrap(child);
            return nullptr;
        }

        const Node* findAttribute(std::string_view name) const override
        {
            if (node_->type != XML_ELEMENT_NODE)
                return nullptr;
            // xmlAttr begins with the same fields as xmlNode, up to and including `ns`, so the
            // cast is good for the name, namespace and _private but not for `content`.
            for (xmlAttr* attribute = node_->properties; attribute; attribute = attribute->next)
                if (Matches(reinterpret_cast<xmlNode*>(attribute), name, {}))
                    return owner_.Wrap(reinterpret_cast<xmlNode*>(attribute));
            return nullptr;
        }

        std::string text() const override
        {
            if (node_->type == XML_ELEMENT_NODE) {
                // elementText decides from the number of children and the first one's kind and
                // content: `<a>News</a>` gives 1, Text and "News", while `<a/>` gives 0, Other and
                // an empty view.
                const xmlNode* first = SkipLayout(node_->children);
                std::size_t count = 0;
                for (xmlNode* child = SkipLayout(node_->children); child; child = SkipLayout(child->next))
                    ++count;
                return elementText(QualifiedName(node_), count, first ? KindOf(first) : NodeKind::Other,
                                   first ? View(first->content) : std::string_view());
            }
            // xmlNodeGetContent returns a new buffer that the caller must release with xmlFree.
            std::unique_ptr<xmlChar, decltype(xmlFree)> content(xmlNodeGetContent(node_), xmlFree);
            return std::string(View(content.get()));
        }

        const Node* nextSibling() const override
        {
            // An attribute's `next` is another attribute; those are reached by name only.
            return node_->type == XML_ATTRIBUTE_NODE ? nullptr : owner_.Wrap(SkipLayout(node_->next));
        }

    private:
        Impl& owner_;
        xmlNode* node_;
    };

    explicit Impl(Doc parsed) : doc(std::move(parsed)) {}

    // One wrapper per node, made when first asked for and kept with the document.
    const Node* Wrap(xmlNode* node)
    {
        if (!node)
            return nullptr;
        // A deque keeps its elements in place as it grows at the end, so the addresses stored in
        // the nodes stay good. Even const calls on a Node may add a wrapper, so threads sharing a
        // document need a lock.
        if (!node->_private)
            node->_private = &wrappers.emplace_back(*this, node);
        return static_cast<const Node*>(node->_private);
    }

    Doc doc;
    std::deque<XmlNode> wrappers;
};

XmlDocument XmlDocument::parse(std::string_view bytes)
{
    StreamingParser parser;
    // The result can be ignored, since Finish throws for the same recorded error.
    parser.Feed(bytes);
    return XmlDocument(std::make_unique<Impl>(parser.Finish()));
}

XmlDocument XmlDocument::load(const std::string& url, NetTimeouts timeouts)
{
    // The document is parsed as it arrives, so a large feed is never held twice.
    StreamingParser parser;
    // Only errors from the download get the address put in front; Finish stays outside, so parse
    // errors keep their own form.
    try {
        HttpClient(timeouts).get(url, [&](std::string_view piece) { return parser.Feed(piece); });
    } catch (const Error& e) {
        throw Error("Cannot load the episode list from " + url + "\n" + e.what());
    }
    return XmlDocument(std::make_unique<Impl>(parser.Finish()));
}

XmlDocument::XmlDocument(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// A move passes on only the pointer, so the wrappers' reference to Impl holds. A moved-from
// document has no Impl and must not be asked for its root.
XmlDocument::XmlDocument(XmlDocument&&) noexcept = default;
XmlDocument& XmlDocument::operator=(XmlDocument&&) noexcept = default;
XmlDocument::~XmlDocument() = default;

const Node& XmlDocument::documentElement() const
{
    // Finish has turned away documents without a root, so the pointer is not null.
    return *impl_->Wrap(xmlDocGetRootElement(impl_->doc.get()));
}

}  // namespace nuv
