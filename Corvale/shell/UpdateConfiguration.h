#pragma once

#include "Platform/AppInfo.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace Corvale {

// The validated update keys of the application's information keys: an
// https feed address and a public key that is the base64 text of 32 bytes.
struct UpdateConfiguration {
    static constexpr const char* feedURLKey = "SUFeedURL";
    static constexpr const char* publicKeyKey = "SUPublicEDKey";

    QUrl feedURL;
    // The key text exactly as stored, not the decoded bytes.
    QString publicKey;

    // None unless "SUFeedURL" is a string that parses as a URL with the
    // scheme https (in any case), a non-empty host, and no user name,
    // password or fragment (a query is fine), and "SUPublicEDKey" is a
    // string of strict base64 (padded, no whitespace or line break) that
    // decodes to exactly 32 bytes.
    static std::optional<UpdateConfiguration> from(const Platform::AppInfo& info);

    bool operator==(const UpdateConfiguration& other) const = default;
};

} // namespace Corvale
