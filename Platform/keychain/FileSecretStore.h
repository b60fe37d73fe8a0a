#pragma once

#include "Platform/keychain/SecretStore.h"

#include <filesystem>

namespace Platform::keychain {

// Items kept in one JSON file readable by the user alone (folder 0700, file
// 0600), for desktops where no Secret Service answers. Every operation reads
// the file afresh under an exclusive lock on a companion lock file and writes
// it back atomically, so several processes can share it. A file that cannot
// be decoded is never rewritten: operations fail with decodeFailure instead of
// losing the items it may still hold.
class FileSecretStore final : public SecretStore {
public:
    explicit FileSecretStore(std::filesystem::path itemsFile);

    std::optional<Bytes> copy(const std::string& service, const std::string& account) override;
    void add(const std::string& service, const std::string& account, std::span<const std::uint8_t> data) override;
    void update(const std::string& service, const std::string& account, std::span<const std::uint8_t> data) override;
    void remove(const std::string& service, const std::string& account) override;
    // One file holds every item: nothing is ever out of sight.
    bool mayHideItems() override { return false; }

    const std::filesystem::path& itemsFile() const noexcept { return itemsFile_; }

private:
    std::filesystem::path itemsFile_;
};

} // namespace Platform::keychain
