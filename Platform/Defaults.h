#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <concepts>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Platform {

// A named user-defaults suite: typed values (string, Boolean, integer,
// double, date, data, arrays and dictionaries of these) kept in one JSON file,
// $XDG_CONFIG_HOME/corvale/<suite>.json (else ~/.config/corvale/<suite>.json).
//
// A Defaults object is a cheap handle. Every handle of one suite file in the
// process shares one store behind a mutex, so a value written through one is
// visible through all others at once, from any thread. Each operation first
// re-reads the file when another process has replaced it. A change is made in
// memory at once and written behind, in order, by a thread of the store's own
// (temporary file in the same folder, fsync, rename), so no caller waits for
// the disk; synchronize() waits for what is queued. The store lives as long
// as a handle of its file: whatever is still queued when the last one goes is
// written then, on the thread that lets it go, so keep one handle for as long
// as the suite is used (the composition root does). A failed write keeps the
// value in memory and is retried by the next change or by synchronize().
// Reads and writes never throw, except that set() refuses a value that is no
// defaults value (see below).
//
// Values are nlohmann JSON values: Booleans, integers, doubles, strings,
// arrays and objects (dictionaries) as themselves; data as a JSON binary value
// without subtype; dates as the binary value that dateValue() makes. A Boolean
// stays a Boolean: it never reads back as an integer through objectForKey().
class Defaults {
public:
    using Json = nlohmann::json;
    using Date = std::chrono::system_clock::time_point;
    using Data = std::vector<std::uint8_t>;

    // Opens the suite. Throws PlatformError (domain "CorvaleDefaultsErrorDomain")
    // when the name cannot be a file name: empty, ".", "..", or containing '/'
    // or a NUL character.
    explicit Defaults(const std::string& suiteName);

    const std::string& suiteName() const noexcept { return suiteName_; }

    // The file that holds the suite. The folder is resolved when the handle is
    // made, so a later change of XDG_CONFIG_HOME does not move this handle.
    const std::filesystem::path& filePath() const noexcept { return filePath_; }

    // The stored value, of whatever type; none when the key is absent.
    std::optional<Json> objectForKey(const std::string& key) const;

    // Only a stored string; none for any other type.
    std::optional<std::string> stringForKey(const std::string& key) const;

    // A Boolean as itself; a number is true when non-zero; a string is true
    // when it reads "true" or "yes" (any case) or a non-zero number. Anything
    // else, and an absent key, is false.
    bool boolForKey(const std::string& key) const;

    // A number truncated toward zero (saturated at the 64-bit range), a
    // Boolean as 0 or 1, a string that holds a whole number. Anything else,
    // and an absent key, is 0.
    std::int64_t integerForKey(const std::string& key) const;

    // A number, a Boolean as 0 or 1, a string that holds a number. Anything
    // else, and an absent key, is 0.
    double doubleForKey(const std::string& key) const;

    std::optional<Data> dataForKey(const std::string& key) const;
    std::optional<Date> dateForKey(const std::string& key) const;
    std::optional<Json> arrayForKey(const std::string& key) const;
    std::optional<Json> dictionaryForKey(const std::string& key) const;

    // An array whose elements are all strings; none for any other value.
    std::optional<std::vector<std::string>> stringArrayForKey(const std::string& key) const;

    void set(const std::string& value, const std::string& key);
    // A null pointer removes the key, as setting nil does.
    void set(const char* value, const std::string& key);
    void set(bool value, const std::string& key);
    void set(double value, const std::string& key);
    void set(Date value, const std::string& key);
    void set(const Data& value, const std::string& key);

    template <std::integral Integer>
    requires(!std::same_as<Integer, bool>) void set(Integer value, const std::string& key) { set(Json(value), key); }

    // Any defaults value, including arrays and dictionaries. Null removes the
    // key. Throws PlatformError, storing nothing, for a value that holds a
    // null inside, a binary value that is neither data nor a date, text (key
    // or string) that is not valid UTF-8, or that nests more than
    // DefaultsFileCoding::maximumValueDepth arrays and dictionaries inside
    // one another. A value read from the file obeys the same rules: one that
    // breaks them reads as absent.
    void set(const Json& value, const std::string& key);

    // Removing an absent key does nothing and writes nothing.
    void removeObjectForKey(const std::string& key);

    // A snapshot of every key and value of the suite.
    std::map<std::string, Json> dictionaryRepresentation() const;

    // Waits until every change made so far is written (trying once more a
    // write that failed) and picks up changes other processes made. True when
    // the file now holds what this process holds. Blocks on the disk: never
    // on the GUI thread.
    bool synchronize();

    // How dates and data sit inside arrays and dictionaries.
    static Json dateValue(Date date);
    static Json dataValue(const Data& data);
    static std::optional<Date> asDate(const Json& value);
    static std::optional<Data> asData(const Json& value);

private:
    class Store;
    static std::shared_ptr<Store> sharedStore(const std::filesystem::path& file);

    std::string suiteName_;
    std::filesystem::path filePath_;
    std::shared_ptr<Store> store_;
};

} // namespace Platform
