/*
 * Checks that two calls to AppDataScope::defaults() both open the production suite, kept as a JSON
 * file under the fixture's temporary config home, and that they see each other's writes.
 */
#include "Corvale/base/AppDataScope.h"

#include "Corvale/testing/TemporaryDataHomeFixture.h"

#include <gtest/gtest.h>

namespace Corvale {
namespace {

TEST(AppDataScopeDefaults, EveryAccessOpensTheProductionSuiteAndHandlesShareWrites)
{
    const TemporaryDataHomeFixture home;
    auto first = AppDataScope::defaults();
    const auto second = AppDataScope::defaults();

    EXPECT_EQ(first.suiteName(), "com.corvale.app.production");
    EXPECT_EQ(first.filePath(), home.configHome() / "corvale" / "com.corvale.app.production.json");
    // A value set through the first handle is read back through the second.
    first.set("murmuro", "transcriptionEngine.v1");
    EXPECT_EQ(second.stringForKey("transcriptionEngine.v1"), "murmuro");
}

} // namespace
} // namespace Corvale
