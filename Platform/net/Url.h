#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace Platform::net {

// An absolute URL as accepted by libcurl's URL parser. The text is kept
// exactly as given (no normalisation, no percent-encoding), so what a caller
// built is what goes on the wire.
class Url {
public:
    // None when the text is not an absolute URL with a scheme (any scheme,
    // known to curl or not) or is otherwise malformed.
    static std::optional<Url> parse(const std::string& text);

    const std::string& string() const noexcept { return text_; }
    // Lower-case.
    const std::string& scheme() const noexcept { return scheme_; }
    // Without the brackets of an IPv6 literal; none when the URL has no host.
    const std::optional<std::string>& host() const noexcept { return host_; }
    // Only a port written in the URL; there is no default per scheme.
    std::optional<long> port() const noexcept { return port_; }

    // Percent-encodes every byte outside the characters a URL path may hold
    // unescaped (letters, digits and !$&'()*+,-./:;=@_~), so "/" is kept.
    static std::string percentEncodePath(std::string_view path);

    bool operator==(const Url& other) const { return text_ == other.text_; }

private:
    std::string text_;
    std::string scheme_;
    std::optional<std::string> host_;
    std::optional<long> port_;
};

} // namespace Platform::net
