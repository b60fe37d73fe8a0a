#pragma once

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

// The build folder of the test program: the nearest folder above it that
// holds CMakeCache.txt. A path of the checkout compiled into a test would
// differ in every clone and keep the objects of a clone in another folder out
// of the compiler cache, so tests find what they need from here.
inline std::filesystem::path buildFolder()
{
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe");
    for (std::filesystem::path folder = program.parent_path(); folder != folder.root_path();
         folder = folder.parent_path()) {
        if (std::filesystem::exists(folder / "CMakeCache.txt")) {
            return folder;
        }
    }
    throw std::runtime_error(program.string() + " is not inside a build folder");
}

// Where a program, library or folder the build makes for the tests lies,
// given by its path inside the build folder.
inline std::filesystem::path buildFolderPath(const std::filesystem::path& inBuildFolder)
{
    return buildFolder() / inBuildFolder;
}

// The checkout the build folder was configured from, as its cache names it.
inline std::filesystem::path sourceFolder()
{
    const std::string key = "CMAKE_HOME_DIRECTORY:INTERNAL=";
    std::ifstream cache(buildFolder() / "CMakeCache.txt");
    for (std::string line; std::getline(cache, line);) {
        if (line.starts_with(key)) {
            return line.substr(key.size());
        }
    }
    throw std::runtime_error("the build folder's CMakeCache.txt names no source folder");
}
