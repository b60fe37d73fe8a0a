/*
 * Builds schema trees through factory functions and renders them as JSON Schema. Arrays keep one
 * element schema and objects keep an ordered property list, with child schemas held by shared_ptr
 * to const; jsonSchema() and operator== both recurse through those children.
 */
#include "Platform/GenerationSchema.h"

namespace Platform {

namespace {

// Maps each Type to its JSON Schema keyword; the final return only covers a value outside the
// enum.
const char* typeName(GenerationSchema::Type type)
{
    switch (type) {
    case GenerationSchema::Type::object:
        return "object";
    case GenerationSchema::Type::array:
        return "array";
    case GenerationSchema::Type::string:
        return "string";
    case GenerationSchema::Type::integer:
        return "integer";
    case GenerationSchema::Type::number:
        return "number";
    case GenerationSchema::Type::boolean:
        return "boolean";
    }
    return "object";
}

} // namespace

GenerationSchema GenerationSchema::string()
{
    return GenerationSchema(Type::string);
}

GenerationSchema GenerationSchema::integer()
{
    return GenerationSchema(Type::integer);
}

GenerationSchema GenerationSchema::number()
{
    return GenerationSchema(Type::number);
}

GenerationSchema GenerationSchema::boolean()
{
    return GenerationSchema(Type::boolean);
}

GenerationSchema GenerationSchema::array(GenerationSchema items)
{
    GenerationSchema schema(Type::array);
    // Held through a pointer, since a class cannot hold its own type by value.
    schema.items_ = std::make_shared<const GenerationSchema>(std::move(items));
    return schema;
}

GenerationSchema GenerationSchema::object(std::optional<std::string> description, std::vector<Property> properties)
{
    GenerationSchema schema(Type::object);
    schema.description_ = std::move(description);
    schema.properties_ = std::move(properties);
    return schema;
}

GenerationSchema::Property GenerationSchema::property(
    std::string name, std::optional<std::string> description, GenerationSchema schema)
{
    return Property { std::move(name), std::move(description),
        std::make_shared<const GenerationSchema>(std::move(schema)) };
}

json::Json GenerationSchema::jsonSchema() const
{
    json::Json result { { "type", typeName(type_) } };
    if (description_) {
        result["description"] = *description_;
    }
    if (type_ == Type::array && items_) {
        result["items"] = items_->jsonSchema();
    }
    // For example, one property n of integer() gives properties {n: {type: integer}}, required
    // [n], x-order [n] and additionalProperties false.
    if (type_ == Type::object) {
        json::Json properties = json::Json::object();
        json::Json order = json::Json::array();
        for (const Property& property : properties_) {
            // A Property built directly with no schema renders as an empty object, which JSON
            // Schema reads as any value.
            json::Json member = property.schema ? property.schema->jsonSchema() : json::Json::object();
            if (property.description) {
                member["description"] = *property.description;
            }
            properties[property.name] = std::move(member);
            order.push_back(property.name);
        }
        result["properties"] = std::move(properties);
        // required gets a copy of the name list and x-order then takes it by move, so these two
        // lines must stay in this order.
        result["required"] = order;
        result["x-order"] = std::move(order);
        result["additionalProperties"] = false;
    }
    return result;
}

bool GenerationSchema::operator==(const GenerationSchema& other) const
{
    // Equal property counts let the loop below index both vectors with the same i.
    if (type_ != other.type_ || description_ != other.description_ || properties_.size() != other.properties_.size()) {
        return false;
    }
    // Children compare by content: both null, or both set and deeply equal.
    if ((items_ == nullptr) != (other.items_ == nullptr) || (items_ && !(*items_ == *other.items_))) {
        return false;
    }
    for (std::size_t i = 0; i < properties_.size(); ++i) {
        const Property& mine = properties_[i];
        const Property& theirs = other.properties_[i];
        // Properties must match in order, so the same properties listed differently compare
        // unequal.
        if (mine.name != theirs.name || mine.description != theirs.description
            || (mine.schema == nullptr) != (theirs.schema == nullptr)
            || (mine.schema && !(*mine.schema == *theirs.schema))) {
            return false;
        }
    }
    return true;
}

} // namespace Platform
