#include "Corvale/storage/SecureSessionStore.h"
#include "Corvale/testing/SealedStore.h"
#include "Corvale/testing/TemporaryDataHomeFixture.h"
#include "Platform/crypto/Sha256.h"
#include "Platform/keychain/FileSecretStore.h"
#include "Platform/testing/ChildEnvironment.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

using namespace Corvale;
using Platform::Bytes;
namespace fs = std::filesystem;

namespace {

constexpr const char* keychainVariable = "CORVALE_KEY_RACE_KEYCHAIN";
constexpr int readyDescriptor = 3;

// A keychain shared by processes through one file that, like the Secret
// Service, silently replaces an item on creation, so only the store's own
// lock keeps two processes from minting two keys.
class ReplacingFileSecretStore final : public Platform::keychain::SecretStore {
public:
    explicit ReplacingFileSecretStore(const fs::path& file)
        : file_(file)
    {
    }
    std::optional<Bytes> copy(const std::string& s, const std::string& a) override { return file_.copy(s, a); }
    void add(const std::string& s, const std::string& a, std::span<const std::uint8_t> d) override
    {
        try {
            file_.add(s, a, d);
        } catch (const Platform::keychain::KeychainError&) {
            file_.update(s, a, d);
        }
    }
    void update(const std::string& s, const std::string& a, std::span<const std::uint8_t> d) override
    {
        file_.update(s, a, d);
    }
    void remove(const std::string& s, const std::string& a) override { file_.remove(s, a); }

private:
    Platform::keychain::FileSecretStore file_;
};

std::string readText(const fs::path& path)
{
    std::ifstream stream(path);
    return std::string((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
}

} // namespace

// Several processes start on one signal and all ask for the key of a data
// folder that has none yet: every one must end up with the same key.
TEST(SecureSessionStoreProcesses, ConcurrentFirstUsesAcrossProcessesMintOneKey)
{
    TemporaryDataHomeFixture home;
    const fs::path keychainFile = home.root() / "keychain" / "items.json";
    // The children get the variables in their own environment; ours stays as
    // it is. The data home too: the fixture's reaches this process alone.
    Platform::testing::ChildEnvironment childEnvironment(
        { std::string(keychainVariable) + "=" + keychainFile.string(), "XDG_DATA_HOME=" + home.dataHome().string() });
    const std::string self = fs::read_symlink("/proc/self/exe").string();

    // A barrier: each child reports on the ready pipe (its descriptor 3),
    // then waits for its byte on the start pipe (its standard input).
    int startPipe[2];
    int readyPipe[2];
    ASSERT_EQ(::pipe(startPipe), 0);
    ASSERT_EQ(::pipe(readyPipe), 0);
    constexpr int processes = 4;
    std::vector<pid_t> children;
    for (int i = 0; i < processes; ++i) {
        const std::string output = (home.root() / ("key-" + std::to_string(i))).string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, startPipe[0], STDIN_FILENO);
        posix_spawn_file_actions_addclose(&actions, startPipe[1]);
        posix_spawn_file_actions_adddup2(&actions, readyPipe[1], readyDescriptor);
        posix_spawn_file_actions_addclose(&actions, readyPipe[0]);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<std::string> arguments { self, "--gtest_also_run_disabled_tests",
            "--gtest_filter=SecureSessionStoreProcesses.DISABLED_ChildMintsOrReadsTheKey" };
        std::vector<char*> argv;
        for (auto& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        pid_t child = 0;
        EXPECT_EQ(::posix_spawn(&child, self.c_str(), &actions, nullptr, argv.data(), childEnvironment.envp()), 0);
        posix_spawn_file_actions_destroy(&actions);
        children.push_back(child);
    }
    ::close(startPipe[0]);
    ::close(readyPipe[1]);
    int ready = 0;
    char byte = 0;
    while (ready < processes && ::read(readyPipe[0], &byte, 1) == 1) {
        ++ready;
    }
    ::close(readyPipe[0]);
    EXPECT_EQ(ready, processes) << "a child ended before it was ready";
    // Released together; a child that missed the barrier reads end-of-file
    // once the pipe closes, so none is left waiting.
    const std::string go(processes, 'g');
    EXPECT_EQ(::write(startPipe[1], go.data(), go.size()), static_cast<ssize_t>(go.size()));
    ::close(startPipe[1]);

    std::set<std::string> keys;
    for (int i = 0; i < processes; ++i) {
        int status = 0;
        ASSERT_EQ(::waitpid(children[i], &status, 0), children[i]);
        const std::string output = readText(home.root() / ("key-" + std::to_string(i)));
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
        const auto start = output.find("KEY=");
        ASSERT_NE(start, std::string::npos) << output;
        keys.insert(output.substr(start + 4, 64));
    }
    EXPECT_EQ(keys.size(), 1u);
    const auto stored = Platform::keychain::FileSecretStore(keychainFile)
                            .copy("com.corvale.app.local-encryption.production", "master-key-v1");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(keys, std::set<std::string> { Platform::crypto::Sha256::hex(*stored) });
}

// The child side of the test above; runs only when spawned by it.
TEST(SecureSessionStoreProcesses, DISABLED_ChildMintsOrReadsTheKey)
{
    const char* keychainFile = std::getenv(keychainVariable);
    ASSERT_NE(keychainFile, nullptr);
    const auto previous
        = Corvale::testing::InstalledKeychain::install(std::make_shared<ReplacingFileSecretStore>(keychainFile));
    const char ready = 'r';
    ASSERT_EQ(::write(readyDescriptor, &ready, 1), 1);
    ::close(readyDescriptor);
    char go = 0;
    ASSERT_EQ(::read(STDIN_FILENO, &go, 1), 1);
    const Bytes key = Corvale::testing::sealedStore().encryptionKey().data();
    std::cout << "KEY=" << Platform::crypto::Sha256::hex(key) << std::endl;
    Corvale::testing::InstalledKeychain::install(previous);
}
