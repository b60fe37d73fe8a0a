#include "Platform/keychain/InMemorySecretStore.h"
#include "Platform/keychain/SystemSecretStore.h"

#include "Platform/tests/ScratchDirectory.h"

#include <gtest/gtest.h>

using namespace Platform;
using namespace Platform::keychain;

namespace {

// Lets a test keep the "Secret Service" items after the system store took
// ownership of its backend object.
class ForwardingStore final : public SecretStore {
public:
    explicit ForwardingStore(std::shared_ptr<SecretStore> target) : target_(std::move(target)) {}
    std::optional<Bytes> copy(const std::string& s, const std::string& a) override { return target_->copy(s, a); }
    void add(const std::string& s, const std::string& a, std::span<const std::uint8_t> d) override { target_->add(s, a, d); }
    void update(const std::string& s, const std::string& a, std::span<const std::uint8_t> d) override
    {
        target_->update(s, a, d);
    }
    void remove(const std::string& s, const std::string& a) override { target_->remove(s, a); }

private:
    std::shared_ptr<SecretStore> target_;
};

struct FakeSecretService {
    std::shared_ptr<InMemorySecretStore> items = std::make_shared<InMemorySecretStore>();
    bool answers = true;
    int connections = 0;

    SystemSecretStore::Connector connector()
    {
        return [this]() -> std::unique_ptr<SecretStore> {
            ++connections;
            if (!answers) {
                throw KeychainError(KeychainError::Kind::notAvailable, "no Secret Service");
            }
            return std::make_unique<ForwardingStore>(items);
        };
    }
};

} // namespace

TEST(SystemSecretStore, FallsBackToTheFileOnlyWhenNoSecretServiceEverAnswered)
{
    ScratchDirectory folder;
    FakeSecretService service;
    service.answers = false;
    int fallbacks = 0;
    {
        SystemSecretStore store(folder.path(), service.connector());
        store.setFallbackHandler([&] { ++fallbacks; });
        EXPECT_FALSE(store.usesFileFallback());
        store.add("service", "account", Bytes { 7 });
        EXPECT_EQ(store.copy("service", "account"), Bytes { 7 });
        EXPECT_TRUE(store.usesFileFallback());
        EXPECT_EQ(service.connections, 1);
    }
    EXPECT_EQ(fallbacks, 1);
    EXPECT_TRUE(std::filesystem::exists(folder / "items.json"));

    // The Secret Service appearing later must not hide the file's items.
    service.answers = true;
    SystemSecretStore later(folder.path(), service.connector());
    EXPECT_EQ(later.copy("service", "account"), Bytes { 7 });
    EXPECT_TRUE(later.usesFileFallback());
    EXPECT_EQ(service.items->itemCount(), 0u);
}

TEST(SystemSecretStore, ASecretServiceDesktopNeverFallsBackWhileTheServiceIsAway)
{
    ScratchDirectory folder;
    FakeSecretService service;
    {
        SystemSecretStore store(folder.path(), service.connector());
        store.add("service", "account", Bytes { 1 });
        EXPECT_FALSE(store.usesFileFallback());
    }
    EXPECT_EQ(service.items->copy("service", "account"), Bytes { 1 });

    service.answers = false;
    SystemSecretStore store(folder.path(), service.connector());
    bool fellBack = false;
    store.setFallbackHandler([&] { fellBack = true; });
    try {
        store.copy("service", "account");
        FAIL() << "copy answered without the Secret Service";
    } catch (const KeychainError& error) {
        EXPECT_EQ(error.kind(), KeychainError::Kind::notAvailable);
    }
    EXPECT_FALSE(fellBack);
    EXPECT_FALSE(std::filesystem::exists(folder / "items.json"));

    // Once it answers again the same store object reaches it.
    service.answers = true;
    EXPECT_EQ(store.copy("service", "account"), Bytes { 1 });
}
