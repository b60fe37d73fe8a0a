#pragma once

#include "Corvale/shell/ThirdPartyLicenseDocument.h"

#include <QString>

#include <filesystem>
#include <optional>

namespace Corvale {

// Reads the licence texts from the application's resource folder, beside
// the executable: "CorvaleResources/ThirdPartyLicenses/<file name>". Nothing
// is cached; every call reads the file anew.
class ThirdPartyLicenseStore {
public:
    ThirdPartyLicenseStore() = delete;

    static constexpr const char* subfolder = "CorvaleResources/ThirdPartyLicenses";

    // The folder of the running executable; none without an application
    // object.
    static std::optional<std::filesystem::path> applicationResourceFolder();

    // The document's text from `resourceFolder`: none without a folder, and
    // for a file that is missing, unreadable, empty or not valid UTF-8.
    static std::optional<QString> text(ThirdPartyLicenseDocument document,
        const std::optional<std::filesystem::path>& resourceFolder = applicationResourceFolder());
};

} // namespace Corvale
