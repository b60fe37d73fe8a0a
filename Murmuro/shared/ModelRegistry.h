#pragma once

#include "Platform/net/ProxyDictionary.h"
#include "Platform/net/Url.h"

#include <optional>
#include <stdexcept>
#include <string>

namespace Murmuro {

// Builds model-hub URLs against a base that code or the environment can
// override, and derives the shared download session's proxy settings from the
// environment.
//
// The URL builders are safe from any thread. `setBaseURL` is meant to be
// called before downloads begin.
class ModelRegistry {
public:
    class Error : public std::runtime_error {
    public:
        enum class Kind {
            invalidURL,
        };

        static Error invalidURL(const std::string& text);

        Kind kind() const noexcept { return kind_; }
        // The text that failed to parse as a URL.
        const std::string& text() const noexcept { return text_; }
        std::string errorDescription() const { return what(); }

    private:
        Error(Kind kind, std::string text, const std::string& description);

        Kind kind_;
        std::string text_;
    };

    ModelRegistry() = delete;

    // The base set in code, else "REGISTRY_URL", else "MODEL_REGISTRY_URL",
    // else the public hub; read afresh on every call and used as given (an
    // empty value that is present still wins).
    static std::string baseURL();
    // Once set, the environment and the default no longer matter.
    static void setBaseURL(std::string url);

    // The concatenations below are plain strings (no percent-encoding, no
    // normalisation), checked by the URL parser; a rejected string fails
    // with Error::invalidURL carrying the whole string.
    static Platform::net::Url apiModels(const std::string& repoPath, const std::string& path);
    static Platform::net::Url resolveModel(const std::string& repoPath, const std::string& filePath);
    static Platform::net::Url apiDatasets(const std::string& repoPath, const std::string& path);
    static Platform::net::Url resolveDataset(const std::string& repoPath, const std::string& filePath);
    static std::string resolveDatasetBase(const std::string& repoPath);

    // Proxy settings from the lower-case "https_proxy" and "http_proxy"
    // variables only; none when neither yields a usable entry.
    static std::optional<Platform::net::ProxyDictionary> configureProxySettings();

    static constexpr const char* defaultBaseURL = "https://huggingface.co";

private:
    static std::optional<Platform::net::ProxyDictionary> parseProxyURL(
        const std::string& proxyURL, const std::string& type);
    static Platform::net::Url checked(const std::string& text);
};

} // namespace Murmuro
