#pragma once

#include "Platform/json/Json.h"

#include <string>
#include <vector>

namespace Platform {

// The structured answer of a guided generation: one JSON value. A generable
// type is made from it by reading each property by name; every read is strict
// (Platform/json rules), so a missing, null or mistyped property fails with
// json::DecodingError.
class GeneratedContent {
public:
    explicit GeneratedContent(json::Json value)
        : value_(std::move(value))
    {
    }

    // Parses the model's answer text; anything but exactly one JSON value
    // fails with json::DecodingError(dataCorrupted).
    static GeneratedContent fromJsonText(const std::string& text) { return GeneratedContent(json::parse(text)); }

    const json::Json& jsonValue() const noexcept { return value_; }
    std::string jsonString() const { return json::write(value_); }

    // The property `name` of an object, typed (T as for json::require).
    template <typename T> T value(const std::string& name) const { return json::require<T>(value_, name); }

    // The property `name` of an object as content of its own.
    GeneratedContent property(const std::string& name) const;

    // The elements of an array.
    std::vector<GeneratedContent> elements() const;

    bool operator==(const GeneratedContent&) const = default;

private:
    json::Json value_;
};

} // namespace Platform
