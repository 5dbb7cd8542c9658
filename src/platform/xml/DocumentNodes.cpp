// SPDX-License-Identifier: GPL-3.0-or-later

// The core node interface over libxml2's tree; whitespace-only text between elements is dropped.

#include "platform/xml/detail/DocumentImpl.h"

namespace nuv {

namespace {

using xml::view;

// Answers the node interface's questions from libxml2's tree: children, siblings, attributes and
// text. Callers go from a node to its first child and on through its siblings, both steps passing
// over blank text, while lookups by name compare through matches(). Nodes are handed out through
// owner_.wrap(), so asking again for the same one gives the same pointer, which stays good as long
// as the document's Impl.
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
    // Without a prefix the qualified name is the local one, so no string has to be built.
    if (!candidate->ns || !candidate->ns->prefix)
        return matchesName({local, local, namespaceOf(candidate)}, wanted, parentNamespace);
    const std::string qualified = qualifiedName(candidate);
    return matchesName({qualified, local, namespaceOf(candidate)}, wanted, parentNamespace);
}

}  // namespace

const Node* XmlDocument::Impl::XmlNode::firstChild() const
{
    // An attribute has child nodes in libxml2 too, holding its value; they are not shown as
    // children, and text() reads them.
    return node_->type == XML_ELEMENT_NODE ? owner_.wrap(skipLayout(node_->children)) : nullptr;
}

const Node* XmlDocument::Impl::XmlNode::findChild(std::string_view name) const
{
    if (node_->type != XML_ELEMENT_NODE)
        return nullptr;
    const std::string_view ns = namespaceOf(node_);
    for (xmlNode* child = node_->children; child; child = child->next)
        if (child->type == XML_ELEMENT_NODE && matches(child, name, ns))
            return owner_.wrap(child);
    return nullptr;
}

const Node* XmlDocument::Impl::XmlNode::findAttribute(std::string_view name) const
{
    // The type has to be checked first: under XML_PARSE_COMPACT a short text may be stored where
    // an element keeps its properties, and its bytes would be followed as a pointer.
    if (node_->type != XML_ELEMENT_NODE)
        return nullptr;
    // xmlAttr begins with the same fields as xmlNode, up to and including ns, which covers what
    // matches() and wrap() read. The parent namespace is passed empty because an unprefixed
    // attribute does not take its element's default namespace.
    for (xmlAttr* attribute = node_->properties; attribute; attribute = attribute->next)
        if (matches(reinterpret_cast<xmlNode*>(attribute), name, {}))
            return owner_.wrap(reinterpret_cast<xmlNode*>(attribute));
    return nullptr;
}

std::string XmlDocument::Impl::XmlNode::text() const
{
    if (node_->type == XML_ELEMENT_NODE) {
        const xmlNode* first = skipLayout(node_->children);
        std::size_t count = 0;
        // Counts children without layout: in "<a> <b/> </a>" the count is 1 and the first kind is
        // Element.
        for (xmlNode* child = skipLayout(node_->children); child; child = skipLayout(child->next))
            ++count;
        return elementText(qualifiedName(node_), count, first ? kindOf(first) : NodeKind::Other,
                           first ? view(first->content) : std::string_view());
    }
    // xmlNodeGetContent returns a copy that the caller must release with xmlFree; a null one
    // becomes an empty string.
    std::unique_ptr<xmlChar, decltype(xmlFree)> content(xmlNodeGetContent(node_), xmlFree);
    return std::string(view(content.get()));
}

const Node* XmlDocument::Impl::XmlNode::nextSibling() const
{
    // The next of an attribute is another attribute of the same element, so it is not offered as a
    // sibling.
    return node_->type == XML_ATTRIBUTE_NODE ? nullptr : owner_.wrap(skipLayout(node_->next));
}

}  // namespace nuv
