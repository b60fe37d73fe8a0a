#pragma once

#include <filesystem>
#include <stdexcept>

// Where a program, library or folder the build makes for the tests lies: the
// build names it by its path inside the build folder, and the test program
// finds that folder above itself (the nearest one holding CMakeCache.txt). A
// path of the checkout compiled into a test would differ in every clone and
// keep the objects of a clone in another folder out of the compiler cache.
inline std::filesystem::path buildFolderPath(const std::filesystem::path& inBuildFolder)
{
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe");
    for (std::filesystem::path folder = program.parent_path(); folder != folder.root_path();
         folder = folder.parent_path()) {
        if (std::filesystem::exists(folder / "CMakeCache.txt")) {
            return folder / inBuildFolder;
        }
    }
    throw std::runtime_error(program.string() + " is not inside a build folder");
}
