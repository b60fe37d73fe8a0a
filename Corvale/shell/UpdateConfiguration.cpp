/*
 * Reads the update feed address and the public key from the application information and keeps them
 * only when both pass validation. Any failed step yields no configuration at all.
 */
#include "Corvale/shell/UpdateConfiguration.h"

#include "Platform/DefaultsBase64.h"

namespace Corvale {

namespace {

constexpr std::size_t publicKeyBytes = 32;

std::optional<QUrl> feedURLFrom(const std::string& text)
{
    const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    // The scheme is lowercased before comparing, so "HTTPS" passes.
    if (!url.isValid() || url.scheme().toLower() != QLatin1StringView("https") || url.host().isEmpty()) {
        return std::nullopt;
    }
    // Credentials or a fragment reject the address; a query is left alone.
    if (!url.userName().isEmpty() || !url.password().isEmpty() || url.hasFragment()) {
        return std::nullopt;
    }
    return url;
}

} // namespace

std::optional<UpdateConfiguration> UpdateConfiguration::from(const Platform::AppInfo& info)
{
    const std::optional<std::string> feedText = info.string(feedURLKey);
    if (!feedText) {
        return std::nullopt;
    }
    std::optional<QUrl> feedURL = feedURLFrom(*feedText);
    if (!feedURL) {
        return std::nullopt;
    }
    const std::optional<std::string> key = info.string(publicKeyKey);
    if (!key) {
        return std::nullopt;
    }
    // The project's one strict base64: the alphabet and the padding are
    // checked before anything is decoded.
    const std::optional<std::vector<std::uint8_t>> bytes = Platform::DefaultsBase64::decode(*key);
    // Any decoding failure, or a length other than 32 (for example 31 or 33 bytes), rejects the
    // configuration.
    if (!bytes || bytes->size() != publicKeyBytes) {
        return std::nullopt;
    }
    // The decoded bytes serve only the length check; the configuration stores the original key
    // text.
    return UpdateConfiguration { std::move(*feedURL), QString::fromStdString(*key) };
}

} // namespace Corvale
