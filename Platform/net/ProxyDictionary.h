#pragma once

#include <map>
#include <string>
#include <variant>

namespace Platform::net {

// A session's connection-proxy settings, keyed like the platform proxy keys
// they stand for: an enable flag, a host and a port per kind. An https URL
// uses the HTTPS entries, an http URL the HTTP entries; both are plain HTTP
// proxies (https goes through them with CONNECT).
using ProxyValue = std::variant<bool, long, std::string>;
using ProxyDictionary = std::map<std::string, ProxyValue>;

namespace ProxyKeys {
inline constexpr const char* httpsEnable = "HTTPSEnable";
inline constexpr const char* httpsProxy = "HTTPSProxy";
inline constexpr const char* httpsPort = "HTTPSPort";
inline constexpr const char* httpEnable = "HTTPEnable";
inline constexpr const char* httpProxy = "HTTPProxy";
inline constexpr const char* httpPort = "HTTPPort";
} // namespace ProxyKeys

} // namespace Platform::net
