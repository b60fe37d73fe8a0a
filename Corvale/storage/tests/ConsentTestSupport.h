#pragma once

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
    {
        if (const char* previous = std::getenv("CORVALE_APP_INFO")) {
            savedAppInfo_ = previous;
        }
        ::setenv("CORVALE_APP_INFO", (home_.root() / "no-such-info.json").c_str(), 1);
    }

    ~ConsentRecordsTest() override
    {
        if (savedAppInfo_) {
            ::setenv("CORVALE_APP_INFO", savedAppInfo_->c_str(), 1);
        } else {
            ::unsetenv("CORVALE_APP_INFO");
        }
    }

    void useAppInfo(const std::string& json)
    {
        const auto path = home_.root() / "corvale.json";
        std::ofstream(path) << json;
        ::setenv("CORVALE_APP_INFO", path.c_str(), 1);
    }

    static Platform::json::Date at(double secondsSince2001) { return Platform::json::decodeDate(secondsSince2001); }

    TemporaryDataHomeFixture home_;
    std::optional<std::string> savedAppInfo_;
    Platform::Defaults suite_ { "com.corvale.tests.consent" };
    Platform::ManualClock clock_ { at(700000000) };
};

} // namespace Corvale
