/*
 * Tests three parts of ModelRuntime: how it counts physical cores, how it parses the thread
 * override text, and how a thread budget is split between predictions open at once. The core
 * fixture builds a fake per-CPU topology tree and a cpuinfo file under a unique temporary root. It
 * passes both paths to physicalCoreCount, so the results do not depend on the machine running the
 * tests. The topology files are read when present, and cpuinfo is read otherwise, as the first two
 * tests show. TearDown removes the whole root after each test.
 */
#include "Platform/ml/ModelRuntime.h"

#include "Platform/Uuid.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

using Platform::ml::ModelRuntime;

namespace {

namespace fs = std::filesystem;

class ModelRuntimeCores : public ::testing::Test {
protected:
    // Removes every file the test created, whichever helpers it used.
    void TearDown() override { fs::remove_all(root_); }

    // Writes a package id and a core id for one CPU. Two CPUs with the same pair count as
    // hyperthreads of a single core.
    void addCpu(int cpu, int package, int core)
    {
        const fs::path topology = sysCpu() / ("cpu" + std::to_string(cpu)) / "topology";
        fs::create_directories(topology);
        std::ofstream(topology / "physical_package_id") << package << "\n";
        std::ofstream(topology / "core_id") << core << "\n";
    }

    fs::path writeCpuinfo(const std::string& text)
    {
        // The root is created here because a cpuinfo-only test never calls addCpu.
        fs::create_directories(root_);
        std::ofstream(cpuinfo()) << text;
        return cpuinfo();
    }

    fs::path sysCpu() const { return root_ / "cpu"; }
    fs::path cpuinfo() const { return root_ / "cpuinfo"; }

    // A random UUID in the name keeps concurrent runs from sharing a tree.
    const fs::path root_ = fs::temp_directory_path() / ("corvale-cores-" + Platform::Uuid::random().uuidString());
};

// Two packages of two cores, each core with two hyperthreads.
const char* const kCpuinfo = "processor\t: 0\nphysical id\t: 0\ncore id\t\t: 0\n\n"
                             "processor\t: 1\nphysical id\t: 0\ncore id\t\t: 0\n\n"
                             "processor\t: 2\nphysical id\t: 0\ncore id\t\t: 1\n\n"
                             "processor\t: 3\nphysical id\t: 0\ncore id\t\t: 1\n\n"
                             "processor\t: 4\nphysical id\t: 1\ncore id\t\t: 0\n\n"
                             "processor\t: 5\nphysical id\t: 1\ncore id\t\t: 0\n";

} // namespace

TEST_F(ModelRuntimeCores, CountsDistinctCoresOfTheAllowedCpusFromSysfs)
{
    addCpu(0, 0, 0);
    addCpu(1, 0, 0);
    addCpu(2, 0, 1);
    addCpu(3, 0, 1);
    addCpu(4, 1, 0);
    addCpu(5, 1, 0);
    struct Case {
        std::vector<int> cpus;
        int cores;
    };
    // For example, cpus 1 and 3 are (package 0, core 0) and (0, 1): two cores. Cpus 0 and 4 share
    // core id 0 but sit in different packages: still two cores. No cpus gives 0.
    const Case cases[] = {
        { { 0, 1, 2, 3, 4, 5 }, 3 },
        { { 0, 1 }, 1 },
        { { 1, 3 }, 2 },
        { { 0, 4 }, 2 },
        { {}, 0 },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ModelRuntime::physicalCoreCount(c.cpus, sysCpu(), cpuinfo()), c.cores)
            << ::testing::PrintToString(c.cpus);
    }
}

TEST_F(ModelRuntimeCores, FallsBackToCpuinfoAndGivesUpWhenACpuIsUndescribed)
{
    // No topology tree exists in this test, so every count comes from cpuinfo.
    writeCpuinfo(kCpuinfo);
    EXPECT_EQ(ModelRuntime::physicalCoreCount({ 0, 1, 2, 3, 4, 5 }, sysCpu(), cpuinfo()), 3);
    // Processors 2 and 3 both list physical id 0 and core id 1, so they count as one core.
    EXPECT_EQ(ModelRuntime::physicalCoreCount({ 2, 3 }, sysCpu(), cpuinfo()), 1);
    // Processor 6 has no entry. Instead of counting only processor 5, the whole count falls to 0.
    EXPECT_EQ(ModelRuntime::physicalCoreCount({ 5, 6 }, sysCpu(), cpuinfo()), 0);

    // Entries with no physical id or core id lines cannot be grouped into cores, so the result is
    // again 0.
    writeCpuinfo("processor\t: 0\nmodel name\t: some core\n\nprocessor\t: 1\n");
    EXPECT_EQ(ModelRuntime::physicalCoreCount({ 0, 1 }, sysCpu(), cpuinfo()), 0);
}

TEST(ModelRuntime, ThreadOverrideAcceptsOnlyAPositiveCount)
{
    EXPECT_EQ(ModelRuntime::parseThreadOverride("4"), 4);
    // Whitespace around the number is accepted.
    EXPECT_EQ(ModelRuntime::parseThreadOverride(" 12\t"), 12);
    // The rejected texts cover empty, zero, negative, trailing text, words, a fraction and an
    // over-large count.
    for (const char* bad : { "", "0", "-2", "4x", "four", "2.5", "100000" }) {
        EXPECT_EQ(ModelRuntime::parseThreadOverride(bad), std::nullopt) << bad;
    }
    // A null pointer gives nullopt, so the result of std::getenv can be passed in directly.
    EXPECT_EQ(ModelRuntime::parseThreadOverride(nullptr), std::nullopt);
    EXPECT_GE(ModelRuntime::threadCount(), 1);
}

// A budget of its own: the one read from the load is 1 on a busy two-core
// machine, where half of it and all of it are the same.
TEST(ModelRuntime, TwoPredictionsAtOnceShareTheThreads)
{
    // If the environment override is set, it fixes every prediction's threads, and the split could
    // not be observed.
    if (ModelRuntime::parseThreadOverride(std::getenv("CORVALE_ML_THREADS"))) {
        GTEST_SKIP() << "CORVALE_ML_THREADS fixes every prediction's threads";
    }
    // The budget is fixed at 4 for this test, so the split does not depend on the machine's load.
    const ModelRuntime::FixedBudget budget(4);
    std::promise<void> firstOpen;
    std::promise<void> secondDone;
    // The first thread opens a scope and holds it until the second has been measured. It waits on
    // secondDone, so both scopes are open at the same time.
    std::thread first([&] {
        const ModelRuntime::PredictionScope scope;
        firstOpen.set_value();
        secondDone.get_future().wait();
    });
    // The main thread waits until the first scope is open; otherwise the second scope could see
    // itself alone and take all 4 threads.
    firstOpen.get_future().wait();
    int threads = 0;
    int tiles = 0;
    {
        // With one other scope open, the budget of 4 splits into 2 threads, and 2 tile threads,
        // for this one.
        const ModelRuntime::PredictionScope scope;
        threads = scope.threads();
        tiles = scope.tileThreads();
    }
    // Release comes only after both values were read. Then join, so the first scope has closed
    // before the test ends.
    secondDone.set_value();
    first.join();

    EXPECT_EQ(threads, 2);
    EXPECT_EQ(tiles, 2);
}
