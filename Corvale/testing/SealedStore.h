#pragma once

#include "Corvale/storage/AsyncSecureSessionStore.h"
#include "Corvale/storage/SecureSessionStore.h"
#include "Corvale/testing/InstalledKeychain.h"
#include "Corvale/testing/TestExecutors.h"

#include <memory>

namespace Corvale::testing {

// The sealed store over the installed keychain, on the system's time: what a
// test seals or reads directly opens with the key of the store under test.
inline const SecureSessionStore& sealedStore()
{
    static const SecureSessionStore store(std::make_shared<InstalledKeychain>());
    return store;
}

// The same, on the tests' storage executor.
inline AsyncSecureSessionStore& asyncSealedStore()
{
    static AsyncSecureSessionStore store(executors().storage, sealedStore());
    return store;
}

} // namespace Corvale::testing
