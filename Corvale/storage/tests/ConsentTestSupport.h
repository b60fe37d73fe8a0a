#pragma once

#include "Corvale/storage/AccountTermsStore.h"
#include "Corvale/storage/ConsentStore.h"
#include "Corvale/testing/TemporaryDataHomeFixture.h"
#include "Platform/Clock.h"
#include "Platform/Defaults.h"
#include "Platform/json/Json.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

namespace Corvale {

// A private config home with a test suite in it, a manual clock, and an
// application information file the test controls (none by default, so the
// application version reads "development").
class ConsentRecordsTest : public ::testing::Test {
protected:
    ConsentRecordsTest()
        : appInfo_(std::in_place, "CORVALE_APP_INFO", (home_.root() / "no-such-info.json").string())
    {
    }

    void useAppInfo(const std::string& json)
    {
        const auto path = home_.root() / "corvale.json";
        std::ofstream(path) << json;
        appInfo_.emplace("CORVALE_APP_INFO", path.string());
    }

    static Platform::json::Date at(double secondsSince2001) { return Platform::json::decodeDate(secondsSince2001); }

    TemporaryDataHomeFixture home_;
    std::optional<Platform::Environment::ScopedOverride> appInfo_;
    Platform::Defaults suite_ { "com.corvale.tests.consent" };
    Platform::ManualClock clock_ { at(700000000) };
    ConsentStore consent_ { suite_, clock_ };
    AccountTermsStore terms_ { suite_ };
};

} // namespace Corvale
