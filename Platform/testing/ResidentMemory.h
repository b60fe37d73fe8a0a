#pragma once

#include <cstdint>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

// This process's memory as the kernel counts it, for tests that bound what
// some work takes.

// A size in bytes that /proc/<process>/status gives in kilobytes ("VmRSS:");
// 0 when it cannot be read.
inline std::int64_t statusBytes(const std::string& field, const std::string& process = "self")
{
    std::ifstream status("/proc/" + process + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field, 0) == 0) {
            return std::stoll(line.substr(field.size())) * 1024;
        }
    }
    return 0;
}

// How far this process's resident memory rose above where it was while
// `work` ran, at its highest (the kernel's high-water mark, reset first);
// nullopt where the mark cannot be reset.
inline std::optional<std::int64_t> peakResidentGrowth(const std::function<void()>& work)
{
    std::ofstream reset("/proc/self/clear_refs");
    reset << "5" << std::flush;
    const bool measured = reset.good();
    const std::int64_t before = statusBytes("VmRSS:");
    work();
    if (!measured) {
        return std::nullopt;
    }
    return statusBytes("VmHWM:") - before;
}
