#include "platform/XmlDocument.h"

#include "core/Error.h"
#include "platform/HttpClient.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <deque>
#include <limits>
#include <vector>

namespace nuv {

namespace {

using Doc = std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)>;
using ParserContext = std::unique_ptr<xmlParserCtxt, decltype(&xmlFreeParserCtxt)>;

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
// is the one that names the real fault.
struct FirstError {
    bool seen = false;
    std::string message;
    int line = 0;
};

void KeepFirstError(void* parserContext, xmlError* error)
{
    auto* first = static_cast<FirstError*>(static_cast<xmlParserCtxt*>(parserContext)->_private);
    if (first->seen || !error || error->level < XML_ERR_ERROR)
        return;
    first->seen = true;
    first->message = error->message ? error->message : "";
    first->line = error->line;
}

bool IsWhitespaceText(const xmlNode* node)
{
    return node->type == XML_TEXT_NODE && xmlIsBlankNode(const_cast<xmlNode*>(node));
}

// Whitespace-only text between elements is layout, not content.
void DropWhitespaceText(xmlNode* root)
{
    std::vector<xmlNode*> pending{root};
    while (!pending.empty()) {
        xmlNode* node = pending.back();
        pending.pop_back();
        for (xmlNode* child = node->children; child;) {
            xmlNode* next = child->next;
            if (IsWhitespaceText(child)) {
                xmlUnlinkNode(child);
                xmlFreeNode(child);
            } else if (child->type == XML_ELEMENT_NODE) {
                pending.push_back(child);
            }
            child = next;
        }
    }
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
    const std::string qualified = QualifiedName(candidate);
    return MatchesName({qualified, View(candidate->name), NamespaceOf(candidate)}, wanted, parentNamespace);
}

// The first `maxChars` UTF-8 characters of line `lineNumber` (1-based) of `source`.
std::string SourceExcerpt(std::string_view source, int lineNumber, std::size_t maxChars)
{
    std::size_t start = 0;
    for (int line = 1; line < lineNumber && start != std::string_view::npos; ++line) {
        start = source.find('\n', start);
        if (start != std::string_view::npos)
            ++start;
    }
    if (start == std::string_view::npos || start > source.size())
        return {};
    std::size_t end = start;
    for (std::size_t chars = 0; end < source.size() && source[end] != '\n' && source[end] != '\r'; ++end) {
        const bool startsCharacter = (static_cast<unsigned char>(source[end]) & 0xC0) != 0x80;
        if (startsCharacter && chars++ == maxChars)
            break;
    }
    return std::string(source.substr(start, end - start));
}

}  // namespace

struct XmlDocument::Impl {
    class XmlNode final : public Node {
    public:
        XmlNode(Impl& owner, xmlNode* node) : owner_(owner), node_(node) {}

        const Node* firstChild() const override
        {
            return node_->type == XML_ELEMENT_NODE ? owner_.Wrap(node_->children) : nullptr;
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
            for (xmlAttr* attribute = node_->properties; attribute; attribute = attribute->next)
                if (Matches(reinterpret_cast<xmlNode*>(attribute), name, {}))
                    return owner_.Wrap(reinterpret_cast<xmlNode*>(attribute));
            return nullptr;
        }

        std::string text() const override
        {
            if (node_->type == XML_ELEMENT_NODE) {
                std::size_t count = 0;
                for (xmlNode* child = node_->children; child; child = child->next)
                    ++count;
                const xmlNode* first = node_->children;
                return ElementText(QualifiedName(node_), count, first ? KindOf(first) : NodeKind::Other,
                                   first ? View(first->content) : std::string_view());
            }
            std::unique_ptr<xmlChar, decltype(xmlFree)> content(xmlNodeGetContent(node_), xmlFree);
            return std::string(View(content.get()));
        }

        const Node* nextSibling() const override
        {
            return node_->type == XML_ATTRIBUTE_NODE ? nullptr : owner_.Wrap(node_->next);
        }

    private:
        Impl& owner_;
        xmlNode* node_;
    };

    explicit Impl(Doc d) : doc(std::move(d)) {}

    // One wrapper per node, made when first asked for and kept with the document.
    const Node* Wrap(xmlNode* node)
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

XmlDocument XmlDocument::Parse(std::string_view bytes)
{
    static const bool loaderInstalled = (xmlSetExternalEntityLoader(&RefuseExternalEntity), true);
    (void)loaderInstalled;

    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        throw Error("The episode list is too large to read.");
    ParserContext context(xmlNewParserCtxt(), &xmlFreeParserCtxt);
    if (!context)
        throw Error("Out of memory while reading the feed.");
    // Internal entities are expanded (within libxml2's amplification limits); external ones are
    // refused above, and neither the DTD nor anything else is ever fetched.
    FirstError firstError;
    context->_private = &firstError;
    context->sax->serror = &KeepFirstError;
    const int options = XML_PARSE_NOENT | XML_PARSE_NONET | XML_PARSE_NOWARNING;
    Doc doc(xmlCtxtReadMemory(context.get(), bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr, options),
            &xmlFreeDoc);
    if (!doc || !xmlDocGetRootElement(doc.get())) {
        std::string reason = firstError.seen ? firstError.message : "The document is empty.";
        while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' '))
            reason.pop_back();
        const int line = firstError.line;
        throw Error(reason + "\nLine: " + std::to_string(line) + "\n" + SourceExcerpt(bytes, line, 40));
    }
    DropWhitespaceText(xmlDocGetRootElement(doc.get()));
    return XmlDocument(std::make_unique<Impl>(std::move(doc)));
}

XmlDocument XmlDocument::Load(const std::string& url, NetTimeouts timeouts)
{
    std::string body;
    try {
        body = HttpClient(timeouts).Get(url);
    } catch (const Error& e) {
        throw Error("Cannot load the episode list from " + url + "\n" + e.what());
    }
    return Parse(body);
}

XmlDocument::XmlDocument(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
XmlDocument::XmlDocument(XmlDocument&&) noexcept = default;
XmlDocument& XmlDocument::operator=(XmlDocument&&) noexcept = default;
XmlDocument::~XmlDocument() = default;

const Node& XmlDocument::DocumentElement() const
{
    return *impl_->Wrap(xmlDocGetRootElement(impl_->doc.get()));
}

}  // namespace nuv
