#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace Corvale {

// The files sealed under a master key the keychain no longer has could not
// be moved out of the way, so no new key was made and local saving stays off
// until a later try moves them. Says so in Chinese, for the user, naming
// where they were to go and what the system said.
class SetAsideError : public std::runtime_error {
public:
    SetAsideError(const std::filesystem::path& destination, int systemError);

    int systemError() const noexcept { return systemError_; }

private:
    static std::string describe(const std::filesystem::path& destination, int systemError);

    int systemError_;
};

} // namespace Corvale
