/*
 * Checks that each part of the application that makes folders under the user's data, config and
 * cache homes leaves every folder it makes with mode 0700, while the home itself keeps 0755. Each
 * table entry pairs a creator with the deepest folder it must make. For each entry the loop builds
 * a fresh ScratchHome, with HOME pointing into a scratch folder and the XDG variables cleared, and
 * sets umask 022. It then runs the creator and walks every real directory under the home,
 * including the in-between folders such as .local and .local/share.
 */
#include "Corvale/base/DiagnosticLogStore.h"
#include "Corvale/base/Diagnostics.h"
#include "Corvale/capture/BundledMurmuroModels.h"
#include "Corvale/storage/SecureSessionStore.h"
#include "Platform/Defaults.h"
#include "Platform/Environment.h"
#include "Platform/keychain/FileSecretStore.h"
#include "Platform/keychain/InMemorySecretStore.h"
#include "Platform/keychain/SystemSecretStore.h"
#include "Platform/testing/ScratchDirectory.h"
#include "Platform/testing/UmaskScope.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

namespace private_data_folders_tests {

namespace fs = std::filesystem;

// A user's home of the usual kind (0755) under a scratch folder, with no XDG
// variables, so the data, config and cache homes are the defaults below it
// and do not exist yet.
class ScratchHome {
public:
    ScratchHome()
    {
        fs::create_directory(home());
        ::chmod(home().c_str(), 0755);
    }

    fs::path home() const { return scratch_ / "home"; }
    fs::path resources() const { return scratch_ / "resources"; }

private:
    ScratchDirectory scratch_;
    // scratch_ is declared first, so it is already constructed when this initializer calls home().
    Platform::Environment::ScopedOverride home_ { "HOME", home().string() };
    // With std::nullopt, paths fall back to the defaults below HOME, as the class comment
    // describes.
    Platform::Environment::ScopedOverride data_ { "XDG_DATA_HOME", std::nullopt };
    Platform::Environment::ScopedOverride config_ { "XDG_CONFIG_HOME", std::nullopt };
    Platform::Environment::ScopedOverride cache_ { "XDG_CACHE_HOME", std::nullopt };
};

// Keeps only the permission, setuid, setgid and sticky bits. For example, a directory whose
// st_mode is 040700 yields 0700. If stat fails, a non-fatal failure is recorded and the zeroed
// status gives 0.
mode_t modeOf(const fs::path& path)
{
    struct stat status { };
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

// Model resources as the application ships them: the Kokoro folder with its
// marker model and a voices folder the engine writes into.
void shipKokoroResources(const fs::path& resources)
{
    // The marker model folder and the voices folder sit side by side under the kokoro folder that
    // prepareKokoroCacheLinks is handed.
    const fs::path kokoro = resources / "MurmuroModels/Models/kokoro";
    fs::create_directories(kokoro / "kokoro_21_15s.mlmodelc");
    fs::create_directories(kokoro / "voices");
    std::ofstream(kokoro / "voices/af_heart.json") << "{}";
}

TEST(PrivateDataFolders, EveryFolderTheApplicationMakesUnderTheUsersHomesIsTheUsersAlone)
{
    const struct {
        const char* creator;
        std::function<void(const ScratchHome&)> create;
        // Below the home; made, with every folder between.
        fs::path made;
    } creators[] = {
        { "sealed session store", [](const ScratchHome&) { Corvale::SecureSessionStore::directory(); },
            ".local/share/Corvale-Production" },
        { "diagnostic log",
            [](const ScratchHome&) {
                Corvale::DiagnosticLogStore(Corvale::Diagnostics::storeDirectory())
                    .append(QStringLiteral("app_ready"), std::chrono::system_clock::now());
            },
            ".local/share/Corvale-Production/Diagnostics" },
        { "settings",
            [](const ScratchHome&) {
                Platform::Defaults defaults("com.corvale.app.production");
                defaults.set(true, "consent.cloud.allowed");
                ASSERT_TRUE(defaults.synchronize());
            },
            ".config/corvale" },
        { "keychain choice",
            [](const ScratchHome&) {
                Platform::keychain::SystemSecretStore store(
                    Platform::keychain::SystemSecretStore::defaultFallbackFolder(),
                    [] { return std::make_unique<Platform::keychain::InMemorySecretStore>(); });
                EXPECT_FALSE(store.copy("service", "account"));
            },
            ".local/share/corvale/keychain" },
        { "keychain file",
            [](const ScratchHome&) {
                const std::uint8_t secret[] = { 1, 2, 3 };
                Platform::keychain::FileSecretStore(
                    Platform::keychain::SystemSecretStore::defaultFallbackFolder() / "items.json")
                    .add("service", "account", secret);
            },
            ".local/share/corvale/keychain" },
        { "speech synthesis cache",
            [](const ScratchHome& home) {
                shipKokoroResources(home.resources());
                Corvale::BundledMurmuroModels::prepareKokoroCacheLinks({ home.resources() });
            },
            ".cache/murmuro/Models/kokoro/voices" },
    };
    // Each creator gets its own home and umask, so folders left by one entry cannot pass or fail
    // another.
    for (const auto& creator : creators) {
        SCOPED_TRACE(creator.creator);
        const ScratchHome home;
        // Under umask 022 a plain mkdir would give 0755, so a 0700 result shows that the code
        // chose the mode itself.
        const UmaskScope umask(022);

        creator.create(home);

        ASSERT_TRUE(fs::is_directory(home.home() / creator.made));
        // The iterator does not list the home itself and does not descend into symlinked
        // directories. Symlinks are skipped because modeOf follows them and would report the
        // target's mode.
        for (auto it = fs::recursive_directory_iterator(home.home()); it != fs::recursive_directory_iterator(); ++it) {
            if (it->is_directory() && !it->is_symlink()) {
                EXPECT_EQ(modeOf(it->path()), 0700u) << it->path();
            }
        }
        EXPECT_EQ(modeOf(home.home()), 0755u) << "the home itself is the user's business";
    }
}

} // namespace private_data_folders_tests
