#include "Platform/ml/ThreadBudget.h"

#include "Platform/Uuid.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

using Platform::ml::ThreadBudget;

namespace {

namespace fs = std::filesystem;

class ThreadBudgetCgroups : public ::testing::Test {
protected:
    void TearDown() override { fs::remove_all(root_); }

    void write(const fs::path& relative, const std::string& text)
    {
        fs::create_directories((root_ / relative).parent_path());
        std::ofstream(root_ / relative) << text;
    }

    const fs::path root_ = fs::temp_directory_path() / ("corvale-cgroups-" + Platform::Uuid::random().uuidString());
};

} // namespace

TEST(ThreadBudget, LeavesOthersTheCoresTheyKeepBusy)
{
    // Ten seconds between the readings; `busy` and `own` are what each added.
    struct Case {
        int capacity;
        int logicalCpus;
        double busy;
        double own;
        int expected;
    };
    const std::vector<Case> cases = {
        { 4, 4, 0, 0, 4 }, // a quiet machine
        { 4, 4, 40, 0, 1 }, // four busy loops on our four cores while we were idle
        { 4, 4, 40, 8, 1 }, // ... and while we ran: they still took three of them
        { 4, 4, 20, 0, 2 }, // two busy loops
        { 4, 4, 14, 12, 3 }, // ours are not counted against us: others took 1.4 cores
        { 4, 4, 45, 0, 1 }, // never fewer than one
        { 4, 8, 40, 0, 2 }, // eight hyperthreads: four busy ones take two cores' worth
        { 1, 1, 10, 0, 1 },
    };
    for (const Case& c : cases) {
        const ThreadBudget::Usage earlier { 100, 1000, 50 };
        const ThreadBudget::Usage later { 110, 1000 + c.busy + c.own, 50 + c.own };
        EXPECT_EQ(ThreadBudget::threads(c.capacity, c.logicalCpus, earlier, later), c.expected)
            << c.capacity << " cores, busy " << c.busy << ", own " << c.own;
    }
    EXPECT_EQ(ThreadBudget::threads(4, 4, { 100, 0, 0 }, { 100, 50, 0 }), 4) << "no time between the readings";
    // The two counters tick apart: ours may have grown more than all of it.
    EXPECT_EQ(ThreadBudget::threads(4, 4, { 100, 1000, 50 }, { 110, 1005, 60 }), 4);
}

TEST(ThreadBudget, CountsBusyTimeOfTheProcessCpusFromProcStat)
{
    const std::string stat = "cpu  900 0 300 5000 50 10 10 30 0 0\n"
                             "cpu0 100 5 50 1000 20 1 2 3 0 0\n"
                             "cpu1 200 0 60 1000 10 0 0 0 0 0\n"
                             "cpu2 300 0 70 1000 10 4 4 0 0 0\n"
                             "intr 12345 0 0\n"
                             "ctxt 999\n";
    // user, nice, system, irq, softirq and steal; idle and iowait are not busy.
    EXPECT_DOUBLE_EQ(*ThreadBudget::busySeconds(stat, { 0 }, 100), 1.61);
    EXPECT_DOUBLE_EQ(*ThreadBudget::busySeconds(stat, { 1, 2 }, 100), 6.38);
    EXPECT_FALSE(ThreadBudget::busySeconds(stat, { 0, 7 }, 100)) << "a CPU the file does not list";
    EXPECT_DOUBLE_EQ(*ThreadBudget::busySeconds("cpu0 100 0 0 900\n", { 0 }, 100), 1.0) << "an old kernel's short line";
}

TEST_F(ThreadBudgetCgroups, TakesTheTightestQuotaOnTheWayToTheRoot)
{
    // cgroup v2: the group allows 2.5 CPUs, its parent 1.5, the root nothing.
    write("cgroup.controllers", "cpu memory\n");
    write("user.slice/cpu.max", "150000 100000\n");
    write("user.slice/app/cpu.max", "250000 100000\n");
    EXPECT_DOUBLE_EQ(*ThreadBudget::cgroupCpuLimit("0::/user.slice/app\n", root_), 1.5);
    EXPECT_DOUBLE_EQ(*ThreadBudget::cgroupCpuLimit("0::/user.slice\n", root_), 1.5);
    write("user.slice/cpu.max", "max 100000\n");
    EXPECT_DOUBLE_EQ(*ThreadBudget::cgroupCpuLimit("0::/user.slice/app\n", root_), 2.5);
    write("user.slice/app/cpu.max", "max 100000\n");
    EXPECT_FALSE(ThreadBudget::cgroupCpuLimit("0::/user.slice/app\n", root_));
    EXPECT_FALSE(ThreadBudget::cgroupCpuLimit("0::/nowhere\n", root_)) << "a group without files";
}

TEST_F(ThreadBudgetCgroups, ReadsTheCfsQuotaOfCgroupVersionOne)
{
    const std::string cgroups = "4:memory:/job\n3:cpu,cpuacct:/job\n0::/\n";
    write("cpu,cpuacct/job/cpu.cfs_quota_us", "300000\n");
    write("cpu,cpuacct/job/cpu.cfs_period_us", "100000\n");
    write("cpu,cpuacct/cpu.cfs_quota_us", "-1\n");
    write("cpu,cpuacct/cpu.cfs_period_us", "100000\n");
    EXPECT_DOUBLE_EQ(*ThreadBudget::cgroupCpuLimit(cgroups, root_), 3.0);
    write("cpu,cpuacct/job/cpu.cfs_quota_us", "-1\n");
    EXPECT_FALSE(ThreadBudget::cgroupCpuLimit(cgroups, root_));
    EXPECT_FALSE(ThreadBudget::cgroupCpuLimit("1:cpu:/\n", root_)) << "no cpu hierarchy mounted there";
}

TEST(ThreadBudget, ReadsThisMachine)
{
    const auto usage = ThreadBudget::usageNow({ 0 });
    ASSERT_TRUE(usage);
    EXPECT_GT(usage->wallSeconds, 0);
    EXPECT_GE(usage->busySeconds, 0);
    EXPECT_GT(usage->ownSeconds, 0);
}

// The budget reads the clock itself: only the predictions this test made
// within half a second of the reading (all of them, unless the machine kept
// it off its core that long) may be held to it.
TEST(ThreadBudget, ReadsTheCoresAndTheLoadOnlyWhenTheLastReadingIsOld)
{
    using Clock = std::chrono::steady_clock;
    ThreadBudget budget;
    int asked = 0;
    const auto cores = [&] {
        ++asked;
        return ThreadBudget::Cores { 3, { 0 } };
    };
    const auto beforeReading = Clock::now();
    const int first = budget.threads(cores);
    EXPECT_GE(first, 1);
    EXPECT_LE(first, 3);
    EXPECT_EQ(asked, 1);
    for (int prediction = 0; prediction < 100; ++prediction) {
        const bool recent = Clock::now() - beforeReading < std::chrono::milliseconds(500);
        const int threads = budget.threads(cores);
        if (!recent) {
            break;
        }
        EXPECT_EQ(threads, first);
        EXPECT_EQ(asked, 1) << "a prediction right after a reading reads nothing";
    }
}
