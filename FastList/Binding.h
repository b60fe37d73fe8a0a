#pragma once

#include <functional>
#include <memory>

namespace fastlist {

// Read and write access to a value someone else owns: a getter and a setter.
template <class Value> class Binding {
public:
    Binding(std::function<Value()> getter, std::function<void(const Value&)> setter)
        : getter_(std::move(getter))
        , setter_(std::move(setter))
    {
    }

    // Always reads `value`; what is written reaches no one.
    static Binding constant(Value value)
    {
        auto held = std::make_shared<const Value>(std::move(value));
        return Binding([held] { return *held; }, [](const Value&) {});
    }

    Value get() const { return getter_(); }
    void set(const Value& value) const { setter_(value); }

private:
    std::function<Value()> getter_;
    std::function<void(const Value&)> setter_;
};

} // namespace fastlist
