// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/Feed.h"

#include <memory>
#include <string>
#include <string_view>

namespace nuv {

// A parsed XML document seen through the core node interface. Whitespace-only text is dropped;
// the parser never touches the network or the file system (no external entities, no DTD loading):
// whoever has the bytes hands them over (fetchXmlDocument does so for a feed on the web).
class XmlDocument {
public:
    // Parse failures throw nuv::Error as "<reason>\nLine: <n>\n<first 40 characters of the source>".
    static XmlDocument parse(std::string_view bytes);

    // Takes a document in pieces as a transfer delivers them; the result does not depend on
    // where the pieces are cut.
    class Parser {
    public:
        Parser();
        ~Parser();
        Parser(const Parser&) = delete;
        Parser& operator=(const Parser&) = delete;
        // False once the document is known to be broken: the rest need not be given.
        bool append(std::string_view piece);
        // The document, or a throw as parse() throws.
        XmlDocument finish();

    private:
        class Impl;
        std::unique_ptr<Impl> impl_;
    };

    XmlDocument(XmlDocument&&) noexcept;
    XmlDocument& operator=(XmlDocument&&) noexcept;
    ~XmlDocument();

    const Node& documentElement() const;

private:
    struct Impl;
    explicit XmlDocument(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Sets up libxml2 for the whole process; later calls do nothing. setUpLibraries calls it in main,
// before any thread, as libxml2 asks.
void setUpXmlParser();

}  // namespace nuv
