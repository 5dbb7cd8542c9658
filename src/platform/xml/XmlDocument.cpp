// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/xml/XmlDocument.h"

#include "platform/xml/detail/DocumentImpl.h"
#include "platform/xml/detail/Libxml.h"

#include <utility>

namespace nuv {

// Parses bytes already in memory with the push parser that also takes transfers in pieces, so both
// ways share one set of rules and errors.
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
    xml::initialiseLibxml2();
}

const Node& XmlDocument::documentElement() const
{
    // finish() refuses a document without a root, so wrap() is given a node here.
    return *impl_->wrap(xmlDocGetRootElement(impl_->doc.get()));
}

}  // namespace nuv
