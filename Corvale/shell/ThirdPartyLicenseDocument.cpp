/*
 * Maps each licence document to its file name, which also serves as its id, and to its picker
 * title. fromRawValue() inverts rawValue() by trying every case.
 */
#include "Corvale/shell/ThirdPartyLicenseDocument.h"

namespace Corvale {

QString ThirdPartyLicenseDocument::rawValue() const
{
    // Each case returns a distinct file name, which is what lets fromRawValue() find exactly one
    // document per name.
    switch (value_) {
    case notices:
        return QStringLiteral("THIRD_PARTY_NOTICES.md");
    case apache:
        return QStringLiteral("Apache-2.0.txt");
    case creativeCommons:
        return QStringLiteral("CC-BY-4.0.txt");
    case mit:
        return QStringLiteral("MIT-Notices.txt");
    case sparkle:
        return QStringLiteral("Sparkle-LICENSE.txt");
    case fastcluster:
        return QStringLiteral("fastcluster-LICENSE.md");
    }
    // Reached only for a value outside the enumeration.
    return {};
}

std::optional<ThirdPartyLicenseDocument> ThirdPartyLicenseDocument::fromRawValue(const QString& value)
{
    // A linear search in allCases order with exact, case-sensitive comparison, so mit-notices.txt
    // finds no document.
    for (const Case document : allCases) {
        if (ThirdPartyLicenseDocument(document).rawValue() == value) {
            return document;
        }
    }
    return std::nullopt;
}

QString ThirdPartyLicenseDocument::title() const
{
    // Titles are independent of file names; only rawValue() identifies a document.
    switch (value_) {
    case notices:
        return QStringLiteral("来源与署名");
    case apache:
        return QStringLiteral("Apache 2.0");
    case creativeCommons:
        return QStringLiteral("CC BY 4.0");
    case mit:
        return QStringLiteral("MIT 组件");
    case sparkle:
        return QStringLiteral("Sparkle");
    case fastcluster:
        return QStringLiteral("fastcluster");
    }
    return {};
}

} // namespace Corvale
