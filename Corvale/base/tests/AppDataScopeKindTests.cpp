/*
 * Checks the folder name, keychain service and preferences suite that each data scope maps to.
 */
#include "Corvale/base/AppDataScopeKind.h"

#include <gtest/gtest.h>

using namespace Corvale;

TEST(AppDataScopeKind, NamesTheFolderKeyServiceAndSuiteOfEachScope)
{
    EXPECT_EQ(sessionDirectoryName(AppDataScopeKind::production), "Corvale-Production");
    EXPECT_EQ(sessionEncryptionService(AppDataScopeKind::production), "com.corvale.app.local-encryption.production");
    EXPECT_EQ(preferencesSuiteName(AppDataScopeKind::production), QString("com.corvale.app.production"));
    EXPECT_EQ(sessionDirectoryName(AppDataScopeKind::development), "Corvale-Debug");
    EXPECT_EQ(sessionEncryptionService(AppDataScopeKind::development), "com.corvale.app.debug.local-encryption");
    // Only the production scope names a preferences suite; for development the optional is empty.
    EXPECT_FALSE(preferencesSuiteName(AppDataScopeKind::development).has_value());
}
