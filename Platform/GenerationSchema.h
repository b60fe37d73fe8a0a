#pragma once

#include "Platform/json/Json.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Platform {

// The shape a guided generation must take: the schema of a generable type.
// Objects list their properties in a fixed order, which the model is shown
// and asked to follow. The schema carries no guides (ranges, counts, allowed
// values): whatever bounds a caller needs it states in the descriptions and
// checks itself once the answer arrives.
class GenerationSchema {
public:
    enum class Type {
        object,
        array,
        string,
        integer,
        number,
        boolean,
    };

    struct Property {
        std::string name;
        std::optional<std::string> description;
        std::shared_ptr<const GenerationSchema> schema;
    };

    static GenerationSchema string();
    static GenerationSchema integer();
    static GenerationSchema number();
    static GenerationSchema boolean();
    static GenerationSchema array(GenerationSchema items);
    // `description` describes the type itself, not any one property.
    static GenerationSchema object(std::optional<std::string> description, std::vector<Property> properties);
    static Property property(std::string name, std::optional<std::string> description, GenerationSchema schema);

    Type type() const noexcept { return type_; }
    const std::optional<std::string>& description() const noexcept { return description_; }
    // Empty unless the type is `object`.
    const std::vector<Property>& properties() const noexcept { return properties_; }
    // The element schema of an `array`; null otherwise.
    const GenerationSchema* items() const noexcept { return items_.get(); }

    // The JSON Schema form put into a prompt. An object lists every property
    // as required, forbids others, and keeps the declared order in "x-order"
    // (JSON objects have none of their own).
    json::Json jsonSchema() const;

    // Deep comparison.
    bool operator==(const GenerationSchema& other) const;

private:
    explicit GenerationSchema(Type type)
        : type_(type)
    {
    }

    Type type_;
    std::optional<std::string> description_;
    std::vector<Property> properties_;
    std::shared_ptr<const GenerationSchema> items_;
};

} // namespace Platform
