#pragma once

#include "core/Feed.h"
#include "platform/NetTimeouts.h"

#include <memory>
#include <string>
#include <string_view>

namespace nuv {

// A parsed XML document seen through the core node interface. Whitespace-only text is dropped;
// the parser never touches the network or the file system (no external entities, no DTD loading).
class XmlDocument {
public:
    // Parse failures throw nuv::Error as "<reason>\nLine: <n>\n<first 40 characters of the source>".
    static XmlDocument parse(std::string_view bytes);
    static XmlDocument load(const std::string& url, NetTimeouts timeouts = {});

    XmlDocument(XmlDocument&&) noexcept;
    XmlDocument& operator=(XmlDocument&&) noexcept;
    ~XmlDocument();

    const Node& documentElement() const;

private:
    struct Impl;
    explicit XmlDocument(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace nuv
