/*
 * Locates the executable's folder and reads a licence file below it. Every failure becomes an
 * empty optional rather than an exception.
 */
#include "Corvale/shell/ThirdPartyLicenseStore.h"

#include "Platform/ReadWholeFile.h"
#include "Platform/text/ValidUtf8.h"

#include <QCoreApplication>

namespace Corvale {

std::optional<std::filesystem::path> ThirdPartyLicenseStore::applicationResourceFolder()
{
    // applicationDirPath() needs an application object, so without one there is no folder.
    if (QCoreApplication::instance() == nullptr) {
        return std::nullopt;
    }
    return std::filesystem::path(QCoreApplication::applicationDirPath().toStdString());
}

std::optional<QString> ThirdPartyLicenseStore::text(
    ThirdPartyLicenseDocument document, const std::optional<std::filesystem::path>& resourceFolder)
{
    if (!resourceFolder) {
        return std::nullopt;
    }
    // The path is the folder, then the fixed subfolder, then the raw value; for example,
    // <folder>/CorvaleResources/ThirdPartyLicenses/MIT-Notices.txt.
    const std::filesystem::path file = *resourceFolder / subfolder / document.rawValue().toStdString();
    std::string bytes;
    try {
        bytes = Platform::readWholeFile(file);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // QString::fromUtf8 would quietly put U+FFFD in place of bad bytes.
    if (bytes.empty() || !Platform::text::isValidUtf8(bytes)) {
        return std::nullopt;
    }
    // Passing the explicit size keeps every byte, including any embedded zero bytes, rather than
    // stopping at the first.
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

} // namespace Corvale
