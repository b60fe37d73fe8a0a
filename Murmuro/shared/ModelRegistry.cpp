/*
 * Resolves the model-hub base address from a value set in code, then two environment variables,
 * then the built-in default. It joins that base with repository paths into parsed URLs, throwing
 * Error::invalidURL when the parser rejects one. The code-set value lives in a function-local
 * optional guarded by its own mutex, so setBaseURL and baseURL can be called from different
 * threads. Proxy settings come from https_proxy and http_proxy; each is parsed into enable, host
 * and port entries and merged into one dictionary.
 */
#include "Murmuro/shared/ModelRegistry.h"

#include "Murmuro/shared/AppLogger.h"
#include "Platform/Environment.h"

#include <cstdlib>
#include <mutex>

namespace Murmuro {

namespace {

// Function-local statics are created on first use, so their construction does not depend on static
// initialisation order.
std::mutex& customBaseURLMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::optional<std::string>& customBaseURL()
{
    static std::optional<std::string> url;
    return url;
}

const AppLogger& registryLogger()
{
    // One logger shared by every call, created on first use.
    static const AppLogger instance("ModelRegistry");
    return instance;
}

std::optional<std::string> environmentValue(const char* name)
{
    return Platform::Environment::value(name);
}

} // namespace

ModelRegistry::Error::Error(Kind kind, std::string text, const std::string& description)
    : std::runtime_error(description)
    , kind_(kind)
    , text_(std::move(text))
{
}

ModelRegistry::Error ModelRegistry::Error::invalidURL(const std::string& text)
{
    // The message is "Invalid URL construction: " followed by the whole rejected string.
    return Error(Kind::invalidURL, text, "Invalid URL construction: " + text);
}

std::string ModelRegistry::baseURL()
{
    {
        // The lock covers only the code-set value and is released before the environment is read.
        std::lock_guard lock(customBaseURLMutex());
        if (customBaseURL()) {
            return *customBaseURL();
        }
    }
    // REGISTRY_URL is checked before MODEL_REGISTRY_URL, so when both are set the first one wins.
    if (auto url = environmentValue("REGISTRY_URL")) {
        return *url;
    }
    if (auto url = environmentValue("MODEL_REGISTRY_URL")) {
        return *url;
    }
    return defaultBaseURL;
}

void ModelRegistry::setBaseURL(std::string url)
{
    std::lock_guard lock(customBaseURLMutex());
    // Overwrites any earlier value; nothing here clears it to restore the environment lookup.
    customBaseURL() = std::move(url);
}

Platform::net::Url ModelRegistry::checked(const std::string& text)
{
    auto url = Platform::net::Url::parse(text);
    // A parse failure is the only rejection; a parsed URL is returned as is.
    if (!url) {
        throw Error::invalidURL(text);
    }
    return *url;
}

Platform::net::Url ModelRegistry::apiModels(const std::string& repoPath, const std::string& path)
{
    return checked(baseURL() + "/api/models/" + repoPath + "/" + path);
}

Platform::net::Url ModelRegistry::resolveModel(const std::string& repoPath, const std::string& filePath)
{
    // Files are always resolved from the main branch.
    return checked(baseURL() + "/" + repoPath + "/resolve/main/" + filePath);
}

Platform::net::Url ModelRegistry::apiDatasets(const std::string& repoPath, const std::string& path)
{
    return checked(baseURL() + "/api/datasets/" + repoPath + "/" + path);
}

Platform::net::Url ModelRegistry::resolveDataset(const std::string& repoPath, const std::string& filePath)
{
    return checked(baseURL() + "/datasets/" + repoPath + "/resolve/main/" + filePath);
}

std::string ModelRegistry::resolveDatasetBase(const std::string& repoPath)
{
    // Unlike the builders above, this returns an unchecked string with no trailing slash, for
    // callers to append file paths to.
    return baseURL() + "/datasets/" + repoPath + "/resolve/main";
}

std::optional<Platform::net::ProxyDictionary> ModelRegistry::configureProxySettings()
{
    Platform::net::ProxyDictionary settings;
    // HTTPS is parsed before HTTP. An unusable value is logged inside parseProxyURL and simply
    // contributes nothing.
    if (auto https = environmentValue("https_proxy")) {
        if (auto entries = parseProxyURL(*https, "HTTPS")) {
            settings.merge(*entries);
        }
    }
    if (auto http = environmentValue("http_proxy")) {
        if (auto entries = parseProxyURL(*http, "HTTP")) {
            settings.merge(*entries);
        }
    }
    // Returns none, not an empty dictionary, when neither variable yields entries.
    if (settings.empty()) {
        return std::nullopt;
    }
    return settings;
}

std::optional<Platform::net::ProxyDictionary> ModelRegistry::parseProxyURL(
    const std::string& proxyURL, const std::string& type)
{
    const auto url = Platform::net::Url::parse(proxyURL);
    // A value that does not parse, or parses without a host or a port, is logged as a warning and
    // ignored.
    if (!url || !url->host() || !url->port()) {
        registryLogger().warning("Invalid " + type + " proxy URL: " + proxyURL);
        return std::nullopt;
    }
    namespace Keys = Platform::net::ProxyKeys;
    const char* enableKey = nullptr;
    const char* hostKey = nullptr;
    const char* portKey = nullptr;
    // Only the exact types "HTTPS" and "HTTP" choose a key triple; any other type returns none
    // without logging.
    if (type == "HTTPS") {
        enableKey = Keys::httpsEnable;
        hostKey = Keys::httpsProxy;
        portKey = Keys::httpsPort;
    } else if (type == "HTTP") {
        enableKey = Keys::httpEnable;
        hostKey = Keys::httpProxy;
        portKey = Keys::httpPort;
    } else {
        return std::nullopt;
    }
    const std::string host = *url->host();
    const long port = *url->port();
    registryLogger().info("Configured " + type + " proxy: " + host + ":" + std::to_string(port));
    // The dictionary holds three entries: an enable flag set to true, the host text, and the port
    // as a number.
    return Platform::net::ProxyDictionary {
        { enableKey, true },
        { hostKey, host },
        { portKey, port },
    };
}

} // namespace Murmuro
