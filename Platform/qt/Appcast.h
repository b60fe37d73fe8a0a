#pragma once

#include "Platform/qt/AppcastItem.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace Platform::qt {

// An update feed: an RSS document whose items describe releases in the
// appcast vocabulary (elements and enclosure attributes in the namespace
// below: version, shortVersionString, channel, edSignature).
class Appcast {
public:
    Appcast() = delete;

    static constexpr const char* sparkleNamespace = "http://www.andymatuschak.org/xml-namespaces/sparkle";

    // The items in document order; an item without a version or an
    // enclosure URL offers nothing to install and is left out. Throws
    // PlatformError (domain "Platform.Appcast") for a document that is not
    // well-formed XML.
    static std::vector<AppcastItem> parse(std::string_view xml);

    // The newest item newer than `currentVersion` in the default channel or
    // one of `channels`; among equal versions the first. None when there is
    // none.
    static std::optional<AppcastItem> bestItem(const std::vector<AppcastItem>& items,
        const std::set<std::string>& channels, const std::string& currentVersion);
};

} // namespace Platform::qt
