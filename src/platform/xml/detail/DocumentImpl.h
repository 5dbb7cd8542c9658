// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The parsed document and its node view over libxml2's tree.

#include "platform/xml/XmlDocument.h"
#include "platform/xml/detail/Libxml.h"

#include <deque>

namespace nuv {

struct XmlDocument::Impl {
    class XmlNode final : public Node {
    public:
        XmlNode(Impl& owner, xmlNode* node) : owner_(owner), node_(node) {}

        const Node* firstChild() const override;
        const Node* findChild(std::string_view name) const override;
        const Node* findAttribute(std::string_view name) const override;
        std::string text() const override;
        const Node* nextSibling() const override;

    private:
        Impl& owner_;
        xmlNode* node_;
    };

    explicit Impl(xml::Doc parsed) : doc(std::move(parsed)) {}

    // One wrapper per node, made when first asked for and kept with the document.
    const Node* wrap(xmlNode* node)
    {
        if (!node)
            return nullptr;
        if (!node->_private)
            node->_private = &wrappers.emplace_back(*this, node);
        return static_cast<const Node*>(node->_private);
    }

    xml::Doc doc;
    std::deque<XmlNode> wrappers;
};

}  // namespace nuv
