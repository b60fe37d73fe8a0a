#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace Platform::qt {

// One release offered by an update feed.
struct AppcastItem {
    std::string title;
    // The build version, compared with the application's "CFBundleVersion".
    std::string version;
    // What a person is shown: the short version string, else `version`.
    std::string displayVersionString;
    // None: the default channel, offered to everyone.
    std::optional<std::string> channel;
    std::string enclosureURL;
    // Bytes, when the feed says.
    std::optional<std::uint64_t> enclosureLength;
    // The EdDSA (Ed25519) signature of the enclosure's bytes, as base64 text;
    // empty when the feed gives none.
    std::string edSignature;

    bool operator==(const AppcastItem& other) const = default;
};

} // namespace Platform::qt
