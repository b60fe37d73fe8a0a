#pragma once

#include "Platform/SystemLanguageModel.h"

#include <deque>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace Corvale {

// A language model whose answers the test writes: each request takes the next
// scripted step, which either answers with JSON text or throws. Keeps every
// request it was asked. A request with nothing left in the script fails with
// std::logic_error, which the caller sees as a failed call. Safe to ask from a
// worker thread while the test reads it afterwards.
class ScriptedLanguageModel final : public Platform::SystemLanguageModel {
public:
    explicit ScriptedLanguageModel(Availability availability = Availability::available())
        : availability_(availability)
    {
    }

    // The next request answers with `jsonText`, as the model's raw output.
    void answer(std::string jsonText)
    {
        push([text = std::move(jsonText)]() -> std::string { return text; });
    }

    // The next request fails with `error`.
    template <typename Error> void fail(Error error)
    {
        push([error]() -> std::string { throw error; });
    }

    void fail() { fail(std::runtime_error("scripted model failure")); }

    std::vector<Request> requests() const
    {
        std::lock_guard lock(mutex_);
        return requests_;
    }

    int availabilityQueries() const
    {
        std::lock_guard lock(mutex_);
        return availabilityQueries_;
    }

    Availability availability() const override
    {
        std::lock_guard lock(mutex_);
        ++availabilityQueries_;
        return availability_;
    }

protected:
    std::string generate(const Request& request, const Platform::CancellationToken&) override
    {
        std::function<std::string()> step;
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
            if (script_.empty()) {
                throw std::logic_error("ScriptedLanguageModel: no answer scripted");
            }
            step = std::move(script_.front());
            script_.pop_front();
        }
        return step();
    }

private:
    void push(std::function<std::string()> step)
    {
        std::lock_guard lock(mutex_);
        script_.push_back(std::move(step));
    }

    mutable std::mutex mutex_;
    Availability availability_;
    mutable int availabilityQueries_ = 0;
    std::deque<std::function<std::string()>> script_;
    std::vector<Request> requests_;
};

} // namespace Corvale
