#include "Platform/ml/RuntimeEnvironment.h"
#include "Platform/testing/BuildFolderPath.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using Platform::ml::RuntimeEnvironment;

// OpenBLAS's own name for the kernels it chose as it was loaded.
extern "C" const char* openblas_get_corename();

namespace {

std::vector<const char*> environmentOf(const std::vector<std::string>& entries)
{
    std::vector<const char*> environment;
    for (const auto& entry : entries) {
        environment.push_back(entry.c_str());
    }
    environment.push_back(nullptr);
    return environment;
}

// This test executable run again with only `environment`, through
// `launcher` when one is named, running only the probe below; returns what
// it printed.
std::string probe(const std::string& environment, const std::string& launcher = "")
{
    const std::string command = "env -i " + environment + " " + launcher + " '"
        + std::filesystem::read_symlink("/proc/self/exe").string()
        + "' --gtest_also_run_disabled_tests --gtest_filter=RuntimeEnvironmentProbe.* probe-argument 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string output;
    char buffer[512];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe.get()) != nullptr) {
        output += buffer;
    }
    return output;
}

// What libgomp and OpenBLAS made of the settings this machine gets: no
// spinning at the end of a parallel region (libgomp reads the wait policy
// only as it is loaded), and the AVX-512 kernels where the processor has
// them.
void expectSettingsInEffect(const std::string& output)
{
    EXPECT_NE(output.find("GOMP_SPINCOUNT = '0'\n"), std::string::npos) << output;
    const bool avx512 = RuntimeEnvironment::thisProcessor().avx512;
    if (avx512) {
        EXPECT_NE(output.find("OpenBLAS core SkylakeX\n"), std::string::npos) << output;
    }
}

} // namespace

TEST(RuntimeEnvironment, AddsOnlyTheSettingsTheEnvironmentLacks)
{
    const std::string waitPolicy = "OMP_WAIT_POLICY=passive";
    const std::string coreType = "OPENBLAS_CORETYPE=SkylakeX";
    struct Case {
        std::vector<std::string> environment;
        bool avx512;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        { {}, true, { waitPolicy, coreType } },
        { { "HOME=/root", "PATH=/bin" }, false, { waitPolicy } },
        { { "OMP_WAIT_POLICY=active" }, true, { coreType } },
        { { "GOMP_SPINCOUNT=1000" }, false, {} },
        { { "OMP_WAIT_POLICY=" }, false, {} },
        { { "OPENBLAS_CORETYPE=Haswell" }, true, { waitPolicy } },
        // Names that merely begin like one of ours are not it.
        { { "OMP_WAIT_POLICY_X=1", "OPENBLAS_CORETYPES=Zen" }, true, { waitPolicy, coreType } },
    };
    for (const Case& c : cases) {
        const auto environment = environmentOf(c.environment);
        EXPECT_EQ(RuntimeEnvironment::missingSettings(environment.data(), { c.avx512 }), c.expected)
            << ::testing::PrintToString(c.environment) << " avx512=" << c.avx512;
    }
}

TEST(RuntimeEnvironment, RestartsNeitherUnderValgrindNorThroughTheLoader)
{
    struct Case {
        std::vector<std::string> environment;
        std::string executable;
        bool expected;
    };
    const std::vector<Case> cases = {
        { {}, "/usr/bin/corvale", true },
        { { "LD_PRELOAD=/usr/lib/libfaketime.so" }, "/usr/bin/corvale", true },
        { { "LD_PRELOAD=/usr/libexec/valgrind/vgpreload_core-amd64-linux.so" }, "/usr/bin/corvale", false },
        { {}, "/usr/lib/x86_64-linux-gnu/ld-linux-x86-64.so.2", false },
        { {}, "", false },
    };
    for (const Case& c : cases) {
        const auto environment = environmentOf(c.environment);
        EXPECT_EQ(RuntimeEnvironment::mayRestart(environment.data(), c.executable), c.expected) << c.executable;
    }
}

// Run by the tests below in a process of its own.
TEST(RuntimeEnvironmentProbe, DISABLED_PrintsWhatItRunsWith)
{
    for (const char* name : { "OMP_WAIT_POLICY", "OPENBLAS_CORETYPE" }) {
        const char* value = std::getenv(name);
        std::printf("%s=%s\n", name, value != nullptr ? value : "(unset)");
    }
    std::ifstream commandLine("/proc/self/cmdline");
    std::string argument;
    while (std::getline(commandLine, argument, '\0')) {
        std::printf("argument %s\n", argument.c_str());
    }
    // "exe" once the program started itself again through /proc/self/exe.
    std::string name;
    std::getline(std::ifstream("/proc/self/comm"), name);
    std::printf("name %s\n", name.c_str());
    std::printf("OpenBLAS core %s\n", openblas_get_corename());
    std::fflush(stdout);
    omp_display_env(1);
}

TEST(RuntimeEnvironment, AProgramStartsAgainWithTheMissingSettingsAndItsArguments)
{
    const std::string output = probe("");
    EXPECT_NE(output.find("OMP_WAIT_POLICY=passive\n"), std::string::npos) << output;
    const bool avx512 = RuntimeEnvironment::thisProcessor().avx512;
    EXPECT_NE(output.find(avx512 ? "OPENBLAS_CORETYPE=SkylakeX\n" : "OPENBLAS_CORETYPE=(unset)\n"), std::string::npos)
        << output;
    EXPECT_NE(output.find("argument probe-argument\n"), std::string::npos) << output;
    expectSettingsInEffect(output);
}

// As the application's launcher runs the application: the settings added,
// in effect, and the program started once.
TEST(RuntimeEnvironment, ALaunchedProgramRunsOnceWithTheSettingsInEffect)
{
    const std::string launcher = buildFolderPath(CORVALE_RUN_WITH_RUNTIME_SETTINGS).string();
    const std::string output = probe("", "'" + launcher + "'");
    EXPECT_NE(output.find("OMP_WAIT_POLICY=passive\n"), std::string::npos) << output;
    EXPECT_NE(output.find("argument probe-argument\n"), std::string::npos) << output;
    EXPECT_EQ(output.find("name exe\n"), std::string::npos) << output;
    EXPECT_NE(output.find("name platform_ml_tes"), std::string::npos) << output;
    expectSettingsInEffect(output);
}

TEST(RuntimeEnvironment, AProgramKeepsTheSettingsItWasGiven)
{
    const std::string output = probe("OMP_WAIT_POLICY=active OPENBLAS_CORETYPE=Haswell");
    EXPECT_NE(output.find("OMP_WAIT_POLICY=active\n"), std::string::npos) << output;
    EXPECT_NE(output.find("OPENBLAS_CORETYPE=Haswell\n"), std::string::npos) << output;
    if (RuntimeEnvironment::thisProcessor().avx512) {
        EXPECT_NE(output.find("OpenBLAS core Haswell\n"), std::string::npos) << output;
    }
    EXPECT_EQ(output.find("GOMP_SPINCOUNT = '0'\n"), std::string::npos) << output;
}
