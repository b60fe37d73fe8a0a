#pragma once

#include "Platform/keychain/KeychainError.h"

#include <gtest/gtest.h>

#include <functional>

// The kind of KeychainError `operation` throws; a failure of the test when
// it succeeds.
inline Platform::keychain::KeychainError::Kind keychainFailureOf(const std::function<void()>& operation)
{
    try {
        operation();
    } catch (const Platform::keychain::KeychainError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "the operation succeeded";
    return Platform::keychain::KeychainError::Kind::internalComponentFailure;
}
