#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>

namespace Platform {

// The application's information-property-list keys ("CFBundleShortVersionString",
// "CorvaleBackendURL", ...), read from a JSON object file: the path in
// CORVALE_APP_INFO when that is set and not empty, else "corvale.json" next
// to the executable. An absent, unreadable or malformed file, or a file that
// holds no JSON object, gives no keys at all; an absent key is an absent value.
class AppInfo {
public:
    using Json = nlohmann::json;

    static constexpr const char* shortVersionKey = "CFBundleShortVersionString";
    static constexpr const char* buildVersionKey = "CFBundleVersion";

    // The application's own keys. Reads the file afresh on every call; callers
    // that need it often keep the result.
    static AppInfo main();

    // The keys of one file, with the same tolerance as main().
    static AppInfo load(const std::filesystem::path& file);

    // The file main() reads.
    static std::filesystem::path mainFilePath();

    explicit AppInfo(Json keys = Json::object());

    std::optional<Json> object(const std::string& key) const;

    // The value when it is a string; none for any other type.
    std::optional<std::string> string(const std::string& key) const;

    // "CFBundleShortVersionString" and "CFBundleVersion", when strings.
    std::optional<std::string> shortVersionString() const { return string(shortVersionKey); }
    std::optional<std::string> buildVersion() const { return string(buildVersionKey); }

private:
    Json keys_;
};

} // namespace Platform
