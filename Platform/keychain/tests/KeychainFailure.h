#pragma once

#include "Platform/keychain/KeychainError.h"

#include <gtest/gtest.h>

#include <functional>

// The KeychainError `operation` throws; a failure of the test when it
// succeeds.
inline Platform::keychain::KeychainError keychainErrorOf(const std::function<void()>& operation)
{
    try {
        operation();
    } catch (const Platform::keychain::KeychainError& error) {
        return error;
    }
    ADD_FAILURE() << "the operation succeeded";
    return Platform::keychain::KeychainError(Platform::keychain::KeychainError::Kind::internalComponentFailure);
}

// Its kind.
inline Platform::keychain::KeychainError::Kind keychainFailureOf(const std::function<void()>& operation)
{
    return keychainErrorOf(operation).kind();
}
