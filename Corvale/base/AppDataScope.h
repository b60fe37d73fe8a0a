#pragma once

#include "Corvale/base/AppDataScopeKind.h"
#include "Platform/Defaults.h"

namespace Corvale {

// The data scope of this build. Every part of the application reaches its
// data folder, the keychain service of the local encryption key and its
// user-defaults suite only through here. Switching scope is a code change:
// nothing read at run time may move the data.
class AppDataScope {
public:
    AppDataScope() = delete;

    static constexpr AppDataScopeKind kind = AppDataScopeKind::production;

    // The application's user-defaults suite: a new handle on every call, for
    // the suite "com.corvale.app.production" whatever `kind` says. Callers do
    // not keep it; every store operation takes the current one as its default
    // argument. All handles share one store, so they see each other's writes.
    static Platform::Defaults defaults() { return Platform::Defaults("com.corvale.app.production"); }
};

} // namespace Corvale
