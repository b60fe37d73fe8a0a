#pragma once

#include "Murmuro/shared/AppLogger.h"

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>

namespace Murmuro {

// The identity of the calling process for per-process information queries:
// its process id, which names its /proc entry.
pid_t get_current_task_port();

// Facts about the host machine and this process, for model loaders' logs and
// performance figures. Every operation may be called from any thread and none
// fails: unreadable facts fall back or come back absent.
struct SystemInfo {
    SystemInfo() = delete;

    // The pieces of the host summary, in its order.
    struct HostFacts {
        std::string systemVersion; // kernel release (uname -r)
        std::string architecture; // machine hardware name (uname -m)
        std::string chip;
        long activeProcessorCount = 0;
        long processorCount = 0;
        std::uint64_t physicalMemoryBytes = 0;
        bool translated = false;
    };

    // For example "Linux 6.1.0-18-amd64, arch=x86_64, chip=AMD Ryzen 7 5800X
    // 8-Core Processor, cores=16/16, mem=31.26 GB, rosetta=false".
    // Rebuilt on every call.
    static std::string summary();
    static std::string summary(const HostFacts& facts);
    static HostFacts currentHostFacts();

    // Resident and peak resident size of this process in bytes; absent when
    // they can't be read.
    static std::optional<std::uint64_t> currentResidentMemoryBytes();
    static std::optional<std::uint64_t> peakResidentMemoryBytes();

    // No Mac build exists on this platform.
    static constexpr bool isAppleSilicon = false;
    static constexpr bool isIntelMac = false;

    // Logs "Host environment: " + summary() at info level through the logger,
    // the first time it is called in the process; later calls do nothing.
    static void logOnce(const AppLogger& logger);

    // Readers of the Linux host files, on their text.

    // The first "model name" of /proc/cpuinfo; absent when missing or empty.
    static std::optional<std::string> cpuModelName(const std::string& cpuinfoText);
    // The text of a firmware string file (device-tree model, DMI product
    // name) up to its first zero byte or line end; absent when empty.
    static std::optional<std::string> firmwareString(const std::string& fileText);
    // A "<key>: <n> kB" line of /proc/meminfo or /proc/<pid>/status, in bytes;
    // absent when missing, malformed or too large.
    static std::optional<std::uint64_t> kilobyteField(const std::string& procText, const std::string& key);
    // The CPU's brand if known, else the machine's model, else "UnknownChip".
    static std::string chipName(const std::optional<std::string>& brand, const std::optional<std::string>& model);
    // Bytes in binary units as "16 GB", "1.5 MB", "512 KB", "1 byte",
    // "Zero KB": no fraction digits for bytes and KB, up to one for MB and up
    // to two from GB on, trailing zeros dropped.
    static std::string memoryByteCount(std::uint64_t bytes);
};

} // namespace Murmuro
