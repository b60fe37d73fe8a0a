/*
 * Stores keychain items as a JSON document of service, account and hex-encoded data, held in
 * memory as a map keyed by the service and account pair. Each public operation runs through
 * withItems, which creates the private folder, takes the file lock, reads and decodes the whole
 * file, and lets the operation inspect or change the map. Only when the operation reports a change
 * is the full document written back. JSON and filesystem failures are turned into KeychainError
 * kinds, decodeFailure or ioError.
 */
#include "Platform/keychain/FileSecretStore.h"

#include "Platform/AtomicFileWriter.h"
#include "Platform/FileLock.h"
#include "Platform/PrivateDirectories.h"
#include "Platform/crypto/Sha256.h"

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <utility>

namespace Platform::keychain {

namespace {

using Items = std::map<std::pair<std::string, std::string>, Bytes>;

// Only lower-case digits are accepted; 'A' to 'F' give -1 and make bytesFromHex fail, so stored
// data must be written in lower case.
int hexValue(char digit)
{
    if (digit >= '0' && digit <= '9') {
        return digit - '0';
    }
    if (digit >= 'a' && digit <= 'f') {
        return digit - 'a' + 10;
    }
    return -1;
}

// Each pair of characters becomes one byte, high nibble first: "0aff" gives {0x0a, 0xff}. An odd
// length or any non-hex character fails with decodeFailure; an empty string gives no bytes.
Bytes bytesFromHex(const std::string& text)
{
    if (text.size() % 2 != 0) {
        throw KeychainError(KeychainError::Kind::decodeFailure, "odd hexadecimal length");
    }
    Bytes bytes;
    bytes.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = hexValue(text[i]);
        const int low = hexValue(text[i + 1]);
        if (high < 0 || low < 0) {
            throw KeychainError(KeychainError::Kind::decodeFailure, "not hexadecimal");
        }
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return bytes;
}

// Malformed text, a missing items, service, account or data member, and a wrong type each come
// from the library as a json::exception and become decodeFailure. A pair listed twice keeps the
// later entry's data.
Items decodeItems(const std::string& text)
{
    Items items;
    try {
        const nlohmann::json document = nlohmann::json::parse(text);
        for (const auto& item : document.at("items")) {
            items[{ item.at("service").get<std::string>(), item.at("account").get<std::string>() }]
                = bytesFromHex(item.at("data").get<std::string>());
        }
    } catch (const nlohmann::json::exception& error) {
        throw KeychainError(KeychainError::Kind::decodeFailure, error.what());
    }
    return items;
}

// Entries follow the map's order, by service then account, so equal maps give equal text.
std::string encodeItems(const Items& items)
{
    nlohmann::json list = nlohmann::json::array();
    for (const auto& [key, data] : items) {
        list.push_back({ { "service", key.first }, { "account", key.second }, { "data", crypto::Sha256::hex(data) } });
    }
    return nlohmann::json { { "items", list } }.dump();
}

// A missing file is an empty store, so the first add creates it. A failure to check existence is
// an ioError instead, so an unreachable file is not taken for no items.
Items readItems(const std::filesystem::path& file)
{
    std::error_code error;
    if (!std::filesystem::exists(file, error)) {
        if (error) {
            throw KeychainError(KeychainError::Kind::ioError, "cannot inspect " + file.string());
        }
        return {};
    }
    std::ifstream stream(file, std::ios::binary);
    if (!stream) {
        throw KeychainError(KeychainError::Kind::ioError, "cannot open " + file.string());
    }
    const std::string text((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    if (stream.bad()) {
        throw KeychainError(KeychainError::Kind::ioError, "cannot read " + file.string());
    }
    return decodeItems(text);
}

void writeItems(const std::filesystem::path& file, const Items& items)
{
    const std::string text = encodeItems(items);
    // The text is handed over as raw bytes with mode 0600, the owner-only file mode.
    AtomicFileWriter::write(file, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), 0600);
}

// Filesystem errors are rewrapped so that callers of the store see only KeychainError.
void ensurePrivateFolder(const std::filesystem::path& folder)
{
    try {
        createPrivateDirectories(folder);
    } catch (const std::filesystem::filesystem_error& error) {
        throw KeychainError(KeychainError::Kind::ioError, "cannot create " + folder.string() + ": " + error.what());
    }
}

// Runs `body` on the current items under the store's lock; a true result
// writes the changed items back.
template <typename Body> void withItems(const std::filesystem::path& file, Body body)
{
    // The folder must exist before locking, because the lock file sits beside the items file
    // inside it.
    ensurePrivateFolder(file.parent_path());
    try {
        // The lock is held across the read, the body and the write, so no other process can change
        // the file between this read and the write-back.
        FileLock lock(file.string() + ".lock");
        Items items = readItems(file);
        // A body that throws, such as a duplicate add, skips the write and leaves the file as it
        // was. A decode failure in readItems comes before the body, so an unreadable file is not
        // overwritten.
        if (body(items)) {
            writeItems(file, items);
        }
    } catch (const std::filesystem::filesystem_error& error) {
        // Only filesystem errors are rewrapped; KeychainErrors from reading, decoding or the body
        // pass through unchanged.
        throw KeychainError(KeychainError::Kind::ioError, error.what());
    }
}

} // namespace

FileSecretStore::FileSecretStore(std::filesystem::path itemsFile)
    : itemsFile_(std::move(itemsFile))
{
}

std::optional<Bytes> FileSecretStore::copy(const std::string& service, const std::string& account)
{
    std::optional<Bytes> result;
    withItems(itemsFile_, [&](Items& items) {
        const auto it = items.find({ service, account });
        if (it != items.end()) {
            result = it->second;
        }
        // Nothing changed, so the file is not rewritten; a lookup still creates the folder and the
        // lock file.
        return false;
    });
    return result;
}

void FileSecretStore::add(const std::string& service, const std::string& account, std::span<const std::uint8_t> data)
{
    withItems(itemsFile_, [&](Items& items) {
        // try_emplace refuses an existing pair without touching its data; the throw comes before
        // returning true, so nothing is written.
        if (!items.try_emplace({ service, account }, data.begin(), data.end()).second) {
            throw KeychainError(KeychainError::Kind::duplicateItem);
        }
        return true;
    });
}

void FileSecretStore::update(const std::string& service, const std::string& account, std::span<const std::uint8_t> data)
{
    withItems(itemsFile_, [&](Items& items) {
        const auto it = items.find({ service, account });
        if (it == items.end()) {
            throw KeychainError(KeychainError::Kind::itemNotFound);
        }
        it->second.assign(data.begin(), data.end());
        return true;
    });
}

void FileSecretStore::remove(const std::string& service, const std::string& account)
{
    withItems(itemsFile_, [&](Items& items) {
        // erase returns 0 when the pair is absent, and removing a missing item is an error, not a
        // no-op.
        if (items.erase({ service, account }) == 0) {
            throw KeychainError(KeychainError::Kind::itemNotFound);
        }
        return true;
    });
}

} // namespace Platform::keychain
