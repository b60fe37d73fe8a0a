#include "Platform/Defaults.h"

#include "Platform/AtomicFileWriter.h"
#include "Platform/Paths.h"
#include "Platform/PlatformError.h"
#include "Platform/json/Json.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <mutex>
#include <sstream>
#include <system_error>
#include <utility>

namespace Platform {

namespace {

using Json = Defaults::Json;

constexpr const char* kErrorDomain = "CorvaleDefaultsErrorDomain";
constexpr long kInvalidSuiteName = 1;
constexpr long kInvalidValue = 2;

// A date inside a JSON value is a binary value with this subtype carrying the
// seconds since 2001-01-01T00:00:00Z as a big-endian IEEE double; the same
// number CBOR tags as an epoch date.
constexpr std::uint64_t kDateSubtype = 1;

// The file wraps what plain JSON cannot tell apart in one-key objects, so
// every JSON object in the file is a wrapper and nothing a caller stores can
// be mistaken for one.
constexpr const char* kDictionaryTag = "$dict";
constexpr const char* kDateTag = "$date";
constexpr const char* kDataTag = "$data";
constexpr const char* kDoubleTag = "$double";

// Seconds since 2001 that a system_clock time point can hold (about ±292
// years around 1970), with a margin for the conversion.
constexpr double kLatestDateSeconds = 8.2e9;

// How deeply a stored value may nest. In the file every dictionary level is
// two (its wrapper object and the dictionary), so the file's bound is about
// twice this; both stay within what the recursive coders here can walk.
constexpr int kMaximumValueDepth = json::maximumNestingDepth / 2 - 1;

// ---- Base64 (RFC 4648, padded) for data in the file ----

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64Encode(const Defaults::Data& data)
{
    std::string out;
    out.reserve((data.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < data.size(); i += 3) {
        const std::uint32_t n = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
        out += kBase64Alphabet[(n >> 18) & 63];
        out += kBase64Alphabet[(n >> 12) & 63];
        out += kBase64Alphabet[(n >> 6) & 63];
        out += kBase64Alphabet[n & 63];
    }
    const std::size_t rest = data.size() - i;
    if (rest > 0) {
        const std::uint32_t n = (data[i] << 16) | (rest == 2 ? data[i + 1] << 8 : 0);
        out += kBase64Alphabet[(n >> 18) & 63];
        out += kBase64Alphabet[(n >> 12) & 63];
        out += rest == 2 ? kBase64Alphabet[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

int base64Digit(char c)
{
    const char* found = std::strchr(kBase64Alphabet, c);
    return (c != '\0' && found != nullptr) ? static_cast<int>(found - kBase64Alphabet) : -1;
}

std::optional<Defaults::Data> base64Decode(const std::string& text)
{
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    Defaults::Data out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        const int padding = last ? (text[i + 3] == '=') + (text[i + 2] == '=') : 0;
        std::uint32_t n = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            const int digit = j >= 4 - static_cast<std::size_t>(padding) ? 0 : base64Digit(text[i + j]);
            if (digit < 0) {
                return std::nullopt;
            }
            n = (n << 6) | static_cast<std::uint32_t>(digit);
        }
        out.push_back(static_cast<std::uint8_t>(n >> 16));
        if (padding < 2) out.push_back(static_cast<std::uint8_t>(n >> 8));
        if (padding < 1) out.push_back(static_cast<std::uint8_t>(n));
    }
    return out;
}

// ---- Values ----

bool isValidUtf8(const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        std::uint32_t scalar = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            scalar = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            scalar = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            scalar = lead & 0x07;
        } else {
            return false;
        }
        if (i + length > text.size()) {
            return false;
        }
        for (std::size_t j = 1; j < length; ++j) {
            const auto next = static_cast<unsigned char>(text[i + j]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            scalar = (scalar << 6) | (next & 0x3F);
        }
        constexpr std::uint32_t kSmallest[] = { 0, 0, 0x80, 0x800, 0x10000 };
        if (scalar < kSmallest[length] || scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

// The seconds a date binary carries; none for any other binary value or for
// a date a system_clock time point cannot hold.
std::optional<double> dateSeconds(const Json::binary_t& binary)
{
    if (!binary.has_subtype() || binary.subtype() != kDateSubtype || binary.size() != 8) {
        return std::nullopt;
    }
    std::uint64_t bits = 0;
    for (const auto byte : binary) {
        bits = (bits << 8) | byte;
    }
    const double seconds = std::bit_cast<double>(bits);
    if (!(std::fabs(seconds) < kLatestDateSeconds)) {
        return std::nullopt;
    }
    return seconds;
}

// Why a value cannot be stored, or empty when it can.
std::string whyNotStorable(const Json& value, int depth = 0)
{
    if (depth > kMaximumValueDepth) {
        return "a value nested more than " + std::to_string(kMaximumValueDepth) + " deep";
    }
    switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded: return "a null value";
    case Json::value_t::boolean:
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return {};
    case Json::value_t::string:
        return isValidUtf8(value.get_ref<const std::string&>()) ? std::string() : "text that is not valid UTF-8";
    case Json::value_t::binary: {
        const auto& binary = value.get_binary();
        return (!binary.has_subtype() || dateSeconds(binary)) ? std::string() : "a binary value that is neither data nor a date";
    }
    case Json::value_t::array:
        for (const auto& element : value) {
            if (auto why = whyNotStorable(element, depth + 1); !why.empty()) return why;
        }
        return {};
    case Json::value_t::object:
        for (const auto& [key, element] : value.items()) {
            if (!isValidUtf8(key)) return "a key that is not valid UTF-8";
            if (auto why = whyNotStorable(element, depth + 1); !why.empty()) return why;
        }
        return {};
    }
    return "an unknown value";
}

// Non-negative integers that fit are kept as signed integers, as the file
// parser would otherwise read back a different JSON number type than was set.
Json normalized(Json value)
{
    if (value.is_number_unsigned() && value.get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
        return Json(static_cast<std::int64_t>(value.get<std::uint64_t>()));
    }
    if (value.is_array() || value.is_object()) {
        for (auto& element : value) {
            element = normalized(std::move(element));
        }
    }
    return value;
}

// ---- File coding ----

Json encodeForFile(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::number_float: {
        const double number = value.get<double>();
        if (std::isfinite(number)) return value;
        return Json::object({ { kDoubleTag, std::isnan(number) ? "nan" : (number > 0 ? "inf" : "-inf") } });
    }
    case Json::value_t::binary: {
        const auto& binary = value.get_binary();
        if (const auto seconds = dateSeconds(binary)) {
            return Json::object({ { kDateTag, *seconds } });
        }
        return Json::object({ { kDataTag, base64Encode(binary) } });
    }
    case Json::value_t::array: {
        Json array = Json::array();
        for (const auto& element : value) array.push_back(encodeForFile(element));
        return array;
    }
    case Json::value_t::object: {
        Json dictionary = Json::object();
        for (const auto& [key, element] : value.items()) dictionary[key] = encodeForFile(element);
        return Json::object({ { kDictionaryTag, std::move(dictionary) } });
    }
    default: return value;
    }
}

std::optional<Json> decodeFromFile(const Json& value);

std::optional<Json> decodeWrapper(const std::string& tag, const Json& content)
{
    if (tag == kDictionaryTag && content.is_object()) {
        Json dictionary = Json::object();
        for (const auto& [key, element] : content.items()) {
            auto decoded = decodeFromFile(element);
            if (!decoded) return std::nullopt;
            dictionary[key] = std::move(*decoded);
        }
        return dictionary;
    }
    if (tag == kDateTag && content.is_number() && std::fabs(content.get<double>()) < kLatestDateSeconds) {
        return Defaults::dateValue(json::decodeDate(content.get<double>()));
    }
    if (tag == kDataTag && content.is_string()) {
        if (auto data = base64Decode(content.get<std::string>())) return Defaults::dataValue(*data);
        return std::nullopt;
    }
    if (tag == kDoubleTag && content.is_string()) {
        const auto& name = content.get_ref<const std::string&>();
        if (name == "nan") return Json(std::numeric_limits<double>::quiet_NaN());
        if (name == "inf") return Json(std::numeric_limits<double>::infinity());
        if (name == "-inf") return Json(-std::numeric_limits<double>::infinity());
    }
    return std::nullopt;
}

std::optional<Json> decodeFromFile(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::boolean:
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
    case Json::value_t::string: return normalized(value);
    case Json::value_t::array: {
        Json array = Json::array();
        for (const auto& element : value) {
            auto decoded = decodeFromFile(element);
            if (!decoded) return std::nullopt;
            array.push_back(std::move(*decoded));
        }
        return array;
    }
    case Json::value_t::object:
        if (value.size() != 1) return std::nullopt;
        return decodeWrapper(value.begin().key(), value.begin().value());
    default: return std::nullopt;
    }
}

// ---- Locations ----

std::filesystem::path configurationDirectory()
{
    return Paths::configurationDirectory();
}

void checkSuiteName(const std::string& name)
{
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos
        || name.find('\0') != std::string::npos) {
        throw PlatformError(kErrorDomain, kInvalidSuiteName, "The suite name \"" + name + "\" cannot name a defaults file.");
    }
}

// What identifies one version of the file on disk. Every write replaces the
// file by renaming a new one over it, so a change shows as a new inode.
struct FileSignature {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modifiedNanoseconds = 0;

    static FileSignature of(const struct stat& info)
    {
        return { true, info.st_dev, info.st_ino, info.st_size,
            std::int64_t(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec };
    }

    bool operator==(const FileSignature&) const = default;
};

// Holds an exclusive lock on a folder for as long as it lives, so that the
// read-modify-write of two processes on one suite does not lose either change.
class FolderLock {
public:
    explicit FolderLock(const std::filesystem::path& folder)
        : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        if (fd_ >= 0) {
            while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    ~FolderLock()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int fd_;
};

} // namespace

// ---- The shared per-file store ----

class Defaults::Store {
public:
    explicit Store(std::filesystem::path file) : file_(std::move(file)) {}

    template <typename Read> auto read(Read&& reader)
    {
        std::lock_guard lock(mutex_);
        refreshIfChanged();
        return reader(std::as_const(values_));
    }

    // `change` edits the values and says whether it changed anything.
    template <typename Change> void change(Change&& edit)
    {
        std::lock_guard lock(mutex_);
        std::error_code ignored;
        std::filesystem::create_directories(file_.parent_path(), ignored);
        FolderLock folderLock(file_.parent_path());
        refreshIfChanged();
        if (edit(values_) || dirty_) {
            persist();
        }
    }

    bool synchronize()
    {
        std::lock_guard lock(mutex_);
        refreshIfChanged();
        if (dirty_) {
            std::error_code ignored;
            std::filesystem::create_directories(file_.parent_path(), ignored);
            FolderLock folderLock(file_.parent_path());
            persist();
        }
        return !dirty_;
    }

private:
    void refreshIfChanged()
    {
        struct stat info {};
        if (::stat(file_.c_str(), &info) != 0) {
            if (errno == ENOENT) {
                // Someone removed the file: the suite is empty now. A change
                // that never reached a file stays, to be written next time.
                if (known_ && known_->exists) {
                    values_.clear();
                    dirty_ = false;
                }
                known_ = FileSignature {};
            }
            return;
        }
        const auto signature = FileSignature::of(info);
        if (known_ == signature) {
            return;
        }
        load(signature);
    }

    void load(const FileSignature& signature)
    {
        std::ifstream input(file_, std::ios::binary);
        std::stringstream text;
        text << input.rdbuf();
        if (!input) {
            // Unreadable right now (permissions): try again next time.
            values_.clear();
            known_.reset();
            return;
        }
        values_.clear();
        dirty_ = false;
        known_ = signature;
        const std::string content = text.str();
        // The coders below recurse: a file nested deeper than any value could
        // be is damaged, and is set aside before anything walks it.
        if (json::nestingDepth(content) > 2 * kMaximumValueDepth + 1) {
            setAsideDamagedFile();
            return;
        }
        Json parsed = Json::parse(content, nullptr, false);
        if (!parsed.is_object()) {
            setAsideDamagedFile();
            return;
        }
        for (const auto& [key, encoded] : parsed.items()) {
            // A value this build cannot read reads as absent rather than
            // costing the rest of the suite.
            if (auto value = decodeFromFile(encoded)) {
                values_.emplace(key, std::move(*value));
            }
        }
    }

    // Keeps a damaged file for inspection instead of overwriting it with the
    // next change.
    void setAsideDamagedFile()
    {
        std::error_code ignored;
        std::filesystem::rename(file_, std::filesystem::path(file_) += ".damaged", ignored);
        known_ = FileSignature {};
    }

    void persist()
    {
        Json document = Json::object();
        for (const auto& [key, value] : values_) {
            document[key] = encodeForFile(value);
        }
        // Everything stored was checked to be valid UTF-8; replacing is only a
        // guard against throwing from a write.
        const std::string bytes = document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";

        struct stat info {};
        try {
            info = AtomicFileWriter::write(
                file_, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 0600);
        } catch (const std::exception&) {
            dirty_ = true;
            return;
        }
        // Renaming keeps the inode, size and modification time, so this is the
        // signature the file now has; a later replacement by another process
        // differs from it.
        known_ = FileSignature::of(info);
        dirty_ = false;
    }

    std::mutex mutex_;
    const std::filesystem::path file_;
    std::map<std::string, Json> values_;
    // What the file looked like when last read or written; none before the
    // first read.
    std::optional<FileSignature> known_;
    // A change that could not be written yet.
    bool dirty_ = false;
};

// ---- Defaults ----

Defaults::Defaults(const std::string& suiteName)
    : suiteName_(suiteName)
{
    checkSuiteName(suiteName);
    filePath_ = (configurationDirectory() / "corvale" / (suiteName + ".json")).lexically_normal();
    store_ = sharedStore(filePath_);
}

std::optional<Json> Defaults::objectForKey(const std::string& key) const
{
    return store_->read([&](const auto& values) -> std::optional<Json> {
        const auto it = values.find(key);
        if (it == values.end()) return std::nullopt;
        return it->second;
    });
}

std::optional<std::string> Defaults::stringForKey(const std::string& key) const
{
    const auto value = objectForKey(key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

namespace {

std::optional<double> numberFromText(const std::string& text)
{
    double number = 0;
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, number);
    if (result.ec != std::errc() || result.ptr != end) return std::nullopt;
    return number;
}

std::optional<double> numberOf(const Json& value)
{
    if (value.is_boolean()) return value.get<bool>() ? 1.0 : 0.0;
    if (value.is_number()) return value.get<double>();
    if (value.is_string()) return numberFromText(value.get_ref<const std::string&>());
    return std::nullopt;
}

std::string lowercased(std::string text)
{
    for (auto& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

} // namespace

bool Defaults::boolForKey(const std::string& key) const
{
    const auto value = objectForKey(key);
    if (!value) return false;
    if (value->is_string()) {
        const auto text = lowercased(value->get<std::string>());
        if (text == "true" || text == "yes") return true;
    }
    const auto number = numberOf(*value);
    return number && *number != 0 && !std::isnan(*number);
}

std::int64_t Defaults::integerForKey(const std::string& key) const
{
    const auto value = objectForKey(key);
    if (!value) return 0;
    if (value->is_number_unsigned()) {
        const auto number = value->get<std::uint64_t>();
        return number > std::uint64_t(std::numeric_limits<std::int64_t>::max()) ? std::numeric_limits<std::int64_t>::max()
                                                                                 : std::int64_t(number);
    }
    if (value->is_number_integer()) return value->get<std::int64_t>();
    if (value->is_string()) {
        std::int64_t whole = 0;
        const auto& text = value->get_ref<const std::string&>();
        const auto result = std::from_chars(text.data(), text.data() + text.size(), whole);
        if (result.ec == std::errc() && result.ptr == text.data() + text.size()) return whole;
    }
    const auto number = numberOf(*value);
    if (!number || std::isnan(*number)) return 0;
    // 2^63 is exactly representable; anything at or beyond it saturates.
    constexpr double kLimit = 9223372036854775808.0;
    if (*number >= kLimit) return std::numeric_limits<std::int64_t>::max();
    if (*number < -kLimit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(std::trunc(*number));
}

double Defaults::doubleForKey(const std::string& key) const
{
    const auto value = objectForKey(key);
    if (!value) return 0;
    return numberOf(*value).value_or(0);
}

std::optional<Defaults::Data> Defaults::dataForKey(const std::string& key) const
{
    const auto value = objectForKey(key);
    return value ? asData(*value) : std::nullopt;
}

std::optional<Defaults::Date> Defaults::dateForKey(const std::string& key) const
{
    const auto value = objectForKey(key);
    return value ? asDate(*value) : std::nullopt;
}

std::optional<Json> Defaults::arrayForKey(const std::string& key) const
{
    auto value = objectForKey(key);
    if (!value || !value->is_array()) return std::nullopt;
    return value;
}

std::optional<Json> Defaults::dictionaryForKey(const std::string& key) const
{
    auto value = objectForKey(key);
    if (!value || !value->is_object()) return std::nullopt;
    return value;
}

std::optional<std::vector<std::string>> Defaults::stringArrayForKey(const std::string& key) const
{
    const auto value = arrayForKey(key);
    if (!value) return std::nullopt;
    std::vector<std::string> strings;
    for (const auto& element : *value) {
        if (!element.is_string()) return std::nullopt;
        strings.push_back(element.get<std::string>());
    }
    return strings;
}

void Defaults::set(const std::string& value, const std::string& key)
{
    set(Json(value), key);
}

void Defaults::set(const char* value, const std::string& key)
{
    set(value == nullptr ? Json() : Json(value), key);
}

void Defaults::set(bool value, const std::string& key)
{
    set(Json(value), key);
}

void Defaults::set(double value, const std::string& key)
{
    set(Json(value), key);
}

void Defaults::set(Date value, const std::string& key)
{
    set(dateValue(value), key);
}

void Defaults::set(const Data& value, const std::string& key)
{
    set(dataValue(value), key);
}

void Defaults::set(const Json& value, const std::string& key)
{
    if (value.is_null()) {
        removeObjectForKey(key);
        return;
    }
    std::string why = isValidUtf8(key) ? whyNotStorable(value) : "a key that is not valid UTF-8";
    if (!why.empty()) {
        throw PlatformError(kErrorDomain, kInvalidValue, "Cannot store " + why + " in the defaults.");
    }
    store_->change([&, stored = normalized(value)](auto& values) {
        values.insert_or_assign(key, stored);
        return true;
    });
}

void Defaults::removeObjectForKey(const std::string& key)
{
    store_->change([&](auto& values) { return values.erase(key) > 0; });
}

std::map<std::string, Json> Defaults::dictionaryRepresentation() const
{
    return store_->read([](const auto& values) { return values; });
}

bool Defaults::synchronize()
{
    return store_->synchronize();
}

Json Defaults::dateValue(Date date)
{
    const auto bits = std::bit_cast<std::uint64_t>(json::encodeDate(date));
    Data bytes;
    for (int shift = 56; shift >= 0; shift -= 8) {
        bytes.push_back(static_cast<std::uint8_t>(bits >> shift));
    }
    return Json::binary(std::move(bytes), kDateSubtype);
}

Json Defaults::dataValue(const Data& data)
{
    return Json::binary(data);
}

std::optional<Defaults::Date> Defaults::asDate(const Json& value)
{
    if (!value.is_binary()) return std::nullopt;
    const auto seconds = dateSeconds(value.get_binary());
    if (!seconds) return std::nullopt;
    return json::decodeDate(*seconds);
}

std::optional<Defaults::Data> Defaults::asData(const Json& value)
{
    if (!value.is_binary() || value.get_binary().has_subtype()) return std::nullopt;
    const auto& binary = value.get_binary();
    return Data(binary.begin(), binary.end());
}

// One store per suite file for the life of the process: handles come and go
// (the application makes a new one for every access), the store keeps the
// values read so far.
std::shared_ptr<Defaults::Store> Defaults::sharedStore(const std::filesystem::path& file)
{
    static std::mutex registryMutex;
    static std::map<std::filesystem::path, std::shared_ptr<Defaults::Store>> stores;
    std::lock_guard lock(registryMutex);
    auto& store = stores[file];
    if (!store) {
        store = std::make_shared<Defaults::Store>(file);
    }
    return store;
}

} // namespace Platform
