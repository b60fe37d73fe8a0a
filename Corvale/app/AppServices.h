#pragma once

#include "Corvale/app/AppExecutors.h"
#include "Corvale/backend/VerificationCodeCooldown.h"
#include "Corvale/storage/LocalDataOwnershipModel.h"

#include <memory>

namespace Platform::keychain {
class SecretStore;
}

namespace Corvale {

// The composition root: builds every long-lived service of the application
// once, on the GUI thread, hands references to their users and installs the
// process-wide instances (the secret store, diagnostics, the ownership model,
// the verification-code cooldown) — here and nowhere else. Destroying it
// uninstalls them, cancels and joins the work it started, bounded so that
// quitting never waits out a long recognition.
//
// Threads: see AppExecutors.
class AppServices {
public:
    // Builds the services over the system keychain.
    AppServices();
    // Builds them over `secretStore` (tests pass an in-memory one).
    explicit AppServices(std::shared_ptr<Platform::keychain::SecretStore> secretStore);
    ~AppServices();

    AppServices(const AppServices&) = delete;
    AppServices& operator=(const AppServices&) = delete;

    AppExecutors& executors() noexcept { return executors_; }
    LocalDataOwnershipModel& localDataOwnership() noexcept { return localDataOwnership_; }
    VerificationCodeCooldown& verificationCodeCooldown() noexcept { return verificationCodeCooldown_; }

private:
    AppExecutors executors_;
    std::shared_ptr<Platform::keychain::SecretStore> secretStore_;
    LocalDataOwnershipModel localDataOwnership_;
    VerificationCodeCooldown verificationCodeCooldown_;
};

} // namespace Corvale
