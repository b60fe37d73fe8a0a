/*
 * Holds the one process-wide ClosedAccountCleanup behind a mutex, so installing it and reading it
 * never race.
 */
#include "Corvale/backend/ClosedAccountCleanup.h"

#include <mutex>

namespace Corvale {

namespace {

std::mutex installedMutex;
std::shared_ptr<ClosedAccountCleanup> installed;

} // namespace

ClosedAccountCleanup::~ClosedAccountCleanup() = default;

std::shared_ptr<ClosedAccountCleanup> ClosedAccountCleanup::shared()
{
    std::lock_guard lock(installedMutex);
    return installed;
}

std::shared_ptr<ClosedAccountCleanup> ClosedAccountCleanup::setShared(std::shared_ptr<ClosedAccountCleanup> cleanup)
{
    std::lock_guard lock(installedMutex);
    // The swap leaves the previous instance in `cleanup`, and that is what is returned; it is null
    // when nothing was installed before.
    std::swap(installed, cleanup);
    return cleanup;
}

} // namespace Corvale
