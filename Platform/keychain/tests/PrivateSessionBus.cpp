/*
 * Runs this same test executable in a child process, limited by a filter to disabled tests, under
 * dbus-run-session with a scratch HOME and XDG folders and a timeout. It then reads the child's
 * combined output through popen and judges the exit status and gtest's summary. shellQuoted,
 * environmentFor and commandFor only build that command string. expectPasses checks for the needed
 * programs and creates the runtime folder before it runs the command. writeConfig and
 * withoutActivation write the bus configuration that commandFor passes through --config-file.
 */
#include "Platform/keychain/tests/PrivateSessionBus.h"

#include "Platform/testing/HangGuard.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// Wraps text in single quotes for sh. Each embedded quote becomes '\'' (close, escaped quote,
// reopen), so it's becomes 'it'\''s'.
std::string shellQuoted(const std::string& text)
{
    std::string result = "'";
    for (const char c : text) {
        result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return result + "'";
}

// A program counts as present only when sh's command -v resolves it. Any non-zero system() status
// counts as absent, including failure to run sh.
bool onPath(const char* program)
{
    return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

// Prefixes the command with env so the child sees none of the caller's display, session bus or
// keyring control variables. HOME and the XDG data, config, cache and runtime folders all point
// inside home.
std::string environmentFor(const std::filesystem::path& home)
{
    return "env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS -u GNOME_KEYRING_CONTROL HOME="
        + shellQuoted(home.string()) + " XDG_DATA_HOME=" + shellQuoted((home / "data").string()) + " XDG_CONFIG_HOME="
        + shellQuoted((home / "config").string()) + " XDG_CACHE_HOME=" + shellQuoted((home / "cache").string())
        + " XDG_RUNTIME_DIR=" + shellQuoted((home / "run").string());
}

// The executable's path comes from /proc/self/exe and is passed to sh -c as $0, so inner's exec
// replaces the shell with this binary. With startKeyring, the daemon is first started and unlocked
// with the password pw, and the test runs only if that exits zero. timeout limits dbus-run-session
// to kHangGuard's seconds and sends a kill 5 s after its first signal. stderr is merged into
// stdout so failure messages show everything.
std::string commandFor(
    const std::filesystem::path& home, const std::string& filter, const PrivateSessionBus::Options& options)
{
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string inner = "exec \"$0\" --gtest_also_run_disabled_tests --gtest_filter=" + filter;
    if (options.startKeyring) {
        inner = "printf pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null && " + inner;
    }
    const std::string config = options.configFile ? " --config-file=" + shellQuoted(options.configFile->string()) : "";
    return environmentFor(home) + " timeout --kill-after=5 " + std::to_string(kHangGuard.count()) + " dbus-run-session"
        + config + " -- sh -c " + shellQuoted(inner) + " " + shellQuoted(self) + " 2>&1";
}

} // namespace

void PrivateSessionBus::expectPasses(
    const std::filesystem::path& home, const std::string& filter, const Options& options)
{
    for (const char* program : { "dbus-run-session", "gnome-keyring-daemon", "timeout" }) {
        ASSERT_TRUE(onPath(program)) << program << " is missing; scripts/install-deps installs it";
    }
    // XDG_RUNTIME_DIR must exist and be private. Mode 0700 is set explicitly because
    // create_directories applies the umask.
    std::filesystem::create_directories(home / "run");
    ::chmod((home / "run").c_str(), 0700);

    FILE* pipe = ::popen(commandFor(home, filter, options).c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    std::array<char, 4096> buffer {};
    while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) {
        output += buffer.data();
    }
    // pclose returns the shell's wait status. A child ended by a signal fails the WIFEXITED check,
    // so WEXITSTATUS is read only for a normal exit.
    const int status = ::pclose(pipe);
    ASSERT_TRUE(WIFEXITED(status)) << output;
    // timeout(1)'s status for a child it ended.
    constexpr int timedOut = 124;
    const std::string hung
        = WEXITSTATUS(status) == timedOut ? "still running after " + std::to_string(kHangGuard.count()) + " s\n" : "";
    EXPECT_EQ(WEXITSTATUS(status), 0) << hung << output;
    // A filter that matches nothing still exits 0, so the summary line must also show one passing
    // test.
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

void PrivateSessionBus::writeConfig(
    const std::filesystem::path& configFile, const std::filesystem::path& servicesFolder)
{
    // A session-type bus on a fresh socket under /tmp with EXTERNAL authentication only. The
    // single servicedir makes servicesFolder the only source of activatable services. The default
    // policy lets any connection own any name, which is how tests take the Secret Service and
    // prompter names.
    std::ofstream(configFile) << R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <servicedir>)" << servicesFolder.string()
                              << R"(</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
}

// With an empty services folder the bus can start nothing on demand. create_directories does
// nothing if the folder exists.
PrivateSessionBus::Options PrivateSessionBus::withoutActivation(const std::filesystem::path& home)
{
    std::filesystem::create_directories(home / "services");
    writeConfig(home / "bus.conf", home / "services");
    return { .configFile = home / "bus.conf" };
}
