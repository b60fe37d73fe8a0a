/*
 * Gives tests a way to build a BackendEnvironment of any kind and base URL directly.
 */
#pragma once

#include "Corvale/backend/BackendEnvironment.h"

namespace Corvale {

struct BackendEnvironmentTestAccess {
    static BackendEnvironment make(BackendEnvironment::Kind kind, const QString& baseURL)
    {
        return BackendEnvironment(kind, baseURL);
    }
};

} // namespace Corvale
