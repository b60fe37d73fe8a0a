// Everything that runs models must resolve BLAS to OpenBLAS's OpenMP build:
// with the pthread build, its pool and libtorch's libgomp pool spin against
// each other and inference on every core ran slower than on one.

#include "Platform/testing/BuildFolderPath.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

const fs::path kOpenMpFolder = CORVALE_OPENBLAS_OPENMP_DIR;

bool isBlasLibrary(const fs::path& path)
{
    const std::string name = path.filename().string();
    return name.starts_with("libblas.so") || name.starts_with("liblapack.so") || name.starts_with("libopenblas");
}

// Absolute library paths named in `text`, one per line wherever a word starts
// with "/": the layout of both /proc/PID/maps and ldd's output.
std::set<fs::path> libraryPaths(const std::string& text)
{
    std::set<fs::path> paths;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const auto slash = line.find(" /");
        if (slash == std::string::npos) {
            continue;
        }
        const std::string rest = line.substr(slash + 1);
        paths.insert(rest.substr(0, rest.find(' ')));
    }
    return paths;
}

std::string readAll(std::istream& in)
{
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string commandOutput(const std::string& command)
{
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string text;
    if (!pipe) {
        return text;
    }
    char buffer[4096];
    while (const std::size_t count = std::fread(buffer, 1, sizeof buffer, pipe.get())) {
        text.append(buffer, count);
    }
    return text;
}

void expectOpenMpBlas(const std::set<fs::path>& paths, const std::string& who)
{
    int blas = 0;
    for (const fs::path& path : paths) {
        if (!isBlasLibrary(path)) {
            continue;
        }
        ++blas;
        EXPECT_EQ(fs::weakly_canonical(path).parent_path(), fs::weakly_canonical(kOpenMpFolder))
            << who << " loads " << path;
    }
    EXPECT_GT(blas, 0) << who << " loads no BLAS library at all";
}

TEST(BlasLibrary, TestProcessRunsOnTheOpenMpBuild)
{
    std::ifstream maps("/proc/self/maps");
    const auto paths = libraryPaths(readAll(maps));
    const bool torchLoaded = std::any_of(paths.begin(), paths.end(),
        [](const fs::path& path) { return path.filename().string().starts_with("libtorch_cpu"); });
    ASSERT_TRUE(torchLoaded) << "libtorch is not mapped, so this check would prove nothing";
    expectOpenMpBlas(paths, "this test");
}

// Models run in the model server's processes, which load libtorch; the
// application never does, and its own matrix products (the signal routines)
// take the same build.
TEST(BlasLibrary, TheModelServerResolvesTheOpenMpBuildAndTheApplicationNoLibtorch)
{
    const fs::path server = buildFolderPath("Platform/corvale-model-server");
    const std::string serverListing = commandOutput("ldd '" + server.string() + "' 2>&1");
    ASSERT_NE(serverListing.find("libtorch_cpu"), std::string::npos) << serverListing;
    expectOpenMpBlas(libraryPaths(serverListing), server.filename().string());

    const fs::path executable = buildFolderPath(CORVALE_EXECUTABLE);
    if (!fs::exists(executable)) {
        GTEST_SKIP() << "the application is not built yet: " << executable;
    }
    const std::string listing = commandOutput("ldd '" + executable.string() + "' 2>&1");
    EXPECT_EQ(listing.find("libtorch"), std::string::npos) << listing;
    expectOpenMpBlas(libraryPaths(listing), executable.filename().string());
}

} // namespace
