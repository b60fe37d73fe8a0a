/*
 * Reads the application's key file into a JSON object and answers lookups from it. mainFilePath
 * picks the file and load reads and checks it. Every failure gives an AppInfo with no keys, not an
 * error.
 */
#include "Platform/AppInfo.h"

#include "Platform/Environment.h"
#include "Platform/json/Json.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

namespace Platform {

std::filesystem::path AppInfo::mainFilePath()
{
    // A variable that is set but empty falls through to the default location.
    if (const auto configured = Environment::value("CORVALE_APP_INFO"); configured && !configured->empty()) {
        return *configured;
    }
    std::error_code error;
    // If /proc/self/exe cannot be read, the empty path leaves a relative "corvale.json", resolved
    // against the working directory.
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    return (error ? std::filesystem::path() : executable.parent_path()) / "corvale.json";
}

AppInfo AppInfo::main()
{
    return load(mainFilePath());
}

AppInfo AppInfo::load(const std::filesystem::path& file)
{
    std::ifstream input(file, std::ios::binary);
    if (!input) {
        return AppInfo();
    }
    std::stringstream text;
    text << input.rdbuf();
    const std::string content = text.str();
    // Values are handed out as copies, which recurse: a file nested beyond
    // what any reader allows gives no keys, like one that is no JSON.
    if (json::nestingDepth(content) > json::maximumNestingDepth) {
        return AppInfo();
    }
    // With false, parse returns a discarded value instead of throwing on bad text; that value is
    // not an object, so it gives no keys.
    Json keys = Json::parse(content, nullptr, false);
    return keys.is_object() ? AppInfo(std::move(keys)) : AppInfo();
}

AppInfo::AppInfo(Json keys)
    : keys_(keys.is_object() ? std::move(keys) : Json::object())
{
}

std::optional<AppInfo::Json> AppInfo::object(const std::string& key) const
{
    const auto it = keys_.find(key);
    // A key whose value is JSON null counts as absent.
    if (it == keys_.end() || it->is_null()) {
        return std::nullopt;
    }
    return *it;
}

std::optional<std::string> AppInfo::string(const std::string& key) const
{
    const auto value = object(key);
    if (!value || !value->is_string()) {
        return std::nullopt;
    }
    return value->get<std::string>();
}

} // namespace Platform
