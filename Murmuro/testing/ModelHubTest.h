#pragma once

#include "Murmuro/testing/LoopbackHub.h"
#include "Murmuro/testing/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

namespace Murmuro::testing {

// A fixture whose model registry is a loopback hub, with no hub token in
// the environment (a developer's own token must not reach the hub or change
// what is requested) and an absent sandbox folder for the test's files,
// removed again at the end. The folder is named after the process and the
// test, so parallel runs and a crashed earlier run do not collide.
class ModelHubTest : public ::testing::Test {
protected:
    explicit ModelHubTest(const std::string& sandboxPrefix)
        : environment_ { "REGISTRY_URL", "MODEL_REGISTRY_URL", "HF_TOKEN", "HUGGING_FACE_HUB_TOKEN",
            "HUGGINGFACEHUB_API_TOKEN" }
        , sandbox_(std::filesystem::temp_directory_path()
              / (sandboxPrefix + "-" + std::to_string(::getpid()) + "-"
                  + ::testing::UnitTest::GetInstance()->current_test_info()->name()))
    {
        environment_.set("REGISTRY_URL", hub_.baseURL());
        std::filesystem::remove_all(sandbox_);
    }
    ~ModelHubTest() override { std::filesystem::remove_all(sandbox_); }

    LoopbackHub hub_;
    ScopedEnvironment environment_;
    const std::filesystem::path sandbox_;
};

} // namespace Murmuro::testing
