#pragma once

#include "Platform/qt/testing/PipeSourceFeed.h"
#include "Platform/qt/testing/PulseAudioServer.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Platform::qt {

// A test that runs in the child process of PulseAudioServer::runTestsInChild
// (skipped anywhere else), against its daemon: it plugs microphones (pipe
// sources that hear a tone) in and out, and unplugs what is left at the end.
class SoundServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string whyNot;
        server = PulseAudioServer::attached(whyNot);
        if (!server) {
            GTEST_SKIP() << whyNot;
        }
    }

    void TearDown() override
    {
        feeds.clear();
        for (const auto& [name, module] : modules) {
            server->unloadModule(module);
        }
    }

    // A microphone called `name`, described as `description`, is plugged in
    // and hears a tone of `hertz`.
    void plugIn(const std::string& name, const std::string& description, double hertz = 440)
    {
        const auto module = server->loadPipeSource(name, description);
        ASSERT_TRUE(module) << "cannot load a pipe source";
        modules[name] = *module;
        feeds.push_back(std::make_unique<PipeSourceFeed>(
            server->pipeOf(name), PulseAudioServer::tone(hertz, 1.0), PulseAudioServer::sampleRate));
        ASSERT_TRUE(feeds.back()->isOpen());
    }

    void unplug(const std::string& name)
    {
        const auto module = modules.extract(name);
        ASSERT_FALSE(module.empty()) << name << " is not plugged in";
        ASSERT_TRUE(server->unloadModule(module.mapped()));
    }

    std::unique_ptr<PulseAudioServer> server;
    // Loaded pipe sources by name: their modules.
    std::map<std::string, int> modules;
    std::vector<std::unique_ptr<PipeSourceFeed>> feeds;
};

} // namespace Platform::qt
