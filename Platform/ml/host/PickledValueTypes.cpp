#include "Platform/ml/host/PickledValueTypes.h"

#include "Platform/ml/ModelLoadFailure.h"

#include <ATen/core/function.h>
#include <ATen/core/ivalue.h>
#include <ATen/core/jit_type.h>

#include <cstddef>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace Platform::ml {

namespace {

// A value the walk has reached and the type it must conform to: by which
// part of which value (an index into the walk's values; the first has no
// parent). Its name is built from these only when it is reported, as
// MappedModuleTensors does. The types belong to the classes, the values'
// own types or the declaration the walk started from, all of which outlive
// the walk.
struct ReachedValue {
    c10::IValue value;
    const c10::Type* declared = nullptr;
    std::size_t parent = 0;
    std::size_t part = 0;
};

// A part of a value and the type it must conform to.
struct Part {
    c10::IValue value;
    const c10::Type* declared = nullptr;
};

// A value looked at under one declared type: its parts conform to that
// type's, so the value is looked into once for each type it is reached by
// (once in all for a list, dictionary or object, whose parts conform to its
// own type, whatever the declaration): a value the pickle's memo shares, or
// one a __setstate__ has made hold itself, ends the walk there.
struct Visit {
    const void* value = nullptr;
    const c10::Type* declared = nullptr;
    bool operator==(const Visit&) const = default;
};

struct VisitHash {
    std::size_t operator()(const Visit& visit) const
    {
        return std::hash<const void*>()(visit.value) * 31 + std::hash<const void*>()(visit.declared);
    }
};

const c10::Type* anyType()
{
    return c10::AnyType::get().get();
}

std::string withArticle(const std::string& text)
{
    return (text.find_first_of("AEIOUaeiou") == 0 ? "an " : "a ") + text;
}

c10::TypePtr listTypeOf(const c10::IValue& value)
{
    return c10::ListType::create(value.toList().elementType());
}

c10::TypePtr dictTypeOf(const c10::IValue& value)
{
    const auto dictionary = value.toGenericDict();
    return c10::DictType::create(dictionary.keyType(), dictionary.valueType());
}

// What the value is, as a refusal says it. A list or dictionary by its own
// type, which its members must be of.
std::string described(const c10::IValue& value)
{
    if (value.isNone()) {
        return "None";
    }
    if (value.isTensor()) {
        return "a Tensor";
    }
    if (value.isTuple()) {
        const std::size_t size = value.toTupleRef().elements().size();
        return "a tuple of " + std::to_string(size) + (size == 1 ? " value" : " values");
    }
    if (value.isList()) {
        return withArticle(listTypeOf(value)->annotation_str());
    }
    if (value.isGenericDict()) {
        return withArticle(dictTypeOf(value)->annotation_str());
    }
    return withArticle(value.type()->annotation_str());
}

// The types a tuple's members must be of, as `declared` allows a tuple of
// that many: any, under Any; each of the tuple type's; under a union, those
// of its one tuple type of that many members, or, where it has several,
// whatever each member is, once the members' own types make one of them.
// Nullopt when it allows no such tuple.
std::optional<std::vector<const c10::Type*>> memberTypesOf(const c10::IValue& tuple, const c10::Type& declared)
{
    const std::size_t arity = tuple.toTupleRef().elements().size();
    const auto anyOf = [&] { return std::vector<const c10::Type*>(arity, anyType()); };
    if (declared.kind() == c10::AnyType::Kind || declared.kind() == c10::AnyTupleType::Kind) {
        return anyOf();
    }
    std::vector<const c10::TupleType*> candidates;
    if (const auto* tupleType = declared.castRaw<c10::TupleType>()) {
        candidates.push_back(tupleType);
    } else if (declared.isUnionType()) {
        // An Optional too, whose one contained type is the one beside None.
        for (const c10::TypePtr& member : declared.containedTypes()) {
            if (const auto* tupleType = member->castRaw<c10::TupleType>()) {
                candidates.push_back(tupleType);
            }
        }
    }
    std::erase_if(candidates, [&](const c10::TupleType* type) { return type->elements().size() != arity; });
    if (candidates.size() == 1) {
        std::vector<const c10::Type*> types;
        for (const c10::TypePtr& element : candidates.front()->elements()) {
            types.push_back(element.get());
        }
        return types;
    }
    if (candidates.size() > 1 && tuple.type()->isSubtypeOf(declared)) {
        return anyOf();
    }
    return std::nullopt;
}

// How the value, its parts aside, falls short of `declared` ("is an int
// where Tensor is declared"); nullopt when it does not.
std::optional<std::string> faultOf(const c10::IValue& value, const c10::Type& declared)
{
    bool conforms = false;
    if (value.isTensor()) {
        // The tensor's type would be one of its sizes, which no declaration
        // names.
        conforms = declared.kind() == c10::TensorType::Kind || c10::TensorType::get()->isSubtypeOf(declared);
    } else if (value.isTuple()) {
        conforms = memberTypesOf(value, declared).has_value();
    } else if (value.isList()) {
        conforms = listTypeOf(value)->isSubtypeOf(declared);
    } else if (value.isGenericDict()) {
        conforms = dictTypeOf(value)->isSubtypeOf(declared);
    } else {
        conforms = value.type()->isSubtypeOf(declared);
    }
    if (!conforms) {
        return "is " + described(value) + " where " + declared.annotation_str() + " is declared";
    }
    if (value.isObject()) {
        const auto& object = value.toObjectRef();
        const auto classType = object.type();
        if (object.slots().size() < classType->numAttributes()) {
            return "has " + std::to_string(object.slots().size()) + " attributes where its class "
                + classType->annotation_str() + " declares " + std::to_string(classType->numAttributes());
        }
    }
    return std::nullopt;
}

// The parts of a value that conforms to `declared`, each with the type it
// must conform to: a list's members by its own type, a dictionary's entries
// as key and value, a tuple's members by the declaration, an object's
// attributes by its class (a torchbind object's class declares none).
std::vector<Part> partsOf(const c10::IValue& value, const c10::Type& declared)
{
    std::vector<Part> parts;
    if (value.isList()) {
        const c10::Type* member = value.toList().elementType().get();
        for (const c10::IValue& element : value.toListRef()) {
            parts.push_back({ element, member });
        }
    } else if (value.isGenericDict()) {
        const auto dictionary = value.toGenericDict();
        const c10::Type* key = dictionary.keyType().get();
        const c10::Type* entryValue = dictionary.valueType().get();
        for (const auto& entry : dictionary) {
            parts.push_back({ entry.key(), key });
            parts.push_back({ entry.value(), entryValue });
        }
    } else if (value.isTuple()) {
        const auto types = memberTypesOf(value, declared);
        const auto& elements = value.toTupleRef().elements();
        for (std::size_t i = 0; i < elements.size(); ++i) {
            parts.push_back({ elements[i], types->at(i) });
        }
    } else if (value.isObject()) {
        const auto& object = value.toObjectRef();
        const auto classType = object.type();
        for (std::size_t slot = 0; slot < classType->numAttributes(); ++slot) {
            parts.push_back({ object.getSlot(slot), classType->getAttribute(slot).get() });
        }
    }
    return parts;
}

// A list's, dictionary's or object's parts conform to its own type; a
// tuple's to the declaration it is reached by.
Visit visitOf(const c10::IValue& value, const c10::Type& declared)
{
    return { value.internalToPointer(), value.isTuple() ? &declared : nullptr };
}

std::string keyName(const c10::IValue& key)
{
    if (key.isString()) {
        return "\"" + key.toStringRef() + "\"";
    }
    return std::to_string(key.toInt());
}

// How TorchScript code reaches part `part` (as partsOf counts) of `value`.
std::string partName(const c10::IValue& value, std::size_t part)
{
    if (value.isGenericDict()) {
        const std::size_t index = part / 2;
        if (part % 2 == 0) {
            return ".keys()[" + std::to_string(index) + "]";
        }
        const auto dictionary = value.toGenericDict();
        auto entry = dictionary.begin();
        std::advance(entry, static_cast<std::ptrdiff_t>(index));
        const c10::IValue& key = entry->key();
        return key.isString() || key.isInt() ? "[" + keyName(key) + "]" : ".values()[" + std::to_string(index) + "]";
    }
    if (value.isObject()) {
        return "." + value.toObjectRef().type()->getAttributeName(part);
    }
    return "[" + std::to_string(part) + "]";
}

std::string reachedName(const std::vector<ReachedValue>& reached, std::size_t index, const std::string& rootName)
{
    std::vector<std::string> parts;
    for (; index != 0; index = reached[index].parent) {
        parts.push_back(partName(reached[reached[index].parent].value, reached[index].part));
    }
    std::string name = rootName;
    for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
        name += *part;
    }
    return name;
}

// The first value reachable from `value` that does not conform, named from
// `name`, and how. A walk of its own rather than a recursion: a pickle can
// nest values deeply.
std::optional<std::string> firstNonconforming(
    const c10::IValue& value, const c10::Type& declared, const std::string& name)
{
    std::vector<ReachedValue> reached { { value, &declared, 0, 0 } };
    std::vector<std::size_t> pending { 0 };
    std::unordered_set<Visit, VisitHash> visited;
    while (!pending.empty()) {
        const std::size_t index = pending.back();
        pending.pop_back();
        const c10::IValue item = reached[index].value;
        const c10::Type& itemDeclared = *reached[index].declared;
        if (const auto fault = faultOf(item, itemDeclared)) {
            return reachedName(reached, index, name) + " " + *fault;
        }
        if (!item.isPtrType() || !visited.insert(visitOf(item, itemDeclared)).second) {
            continue;
        }
        const std::vector<Part> parts = partsOf(item, itemDeclared);
        for (std::size_t part = 0; part < parts.size(); ++part) {
            pending.push_back(reached.size());
            reached.push_back({ parts[part].value, parts[part].declared, index, part });
        }
    }
    return std::nullopt;
}

void refuseNonconforming(
    const c10::IValue& value, const c10::Type& declared, const std::string& name, const std::filesystem::path& file)
{
    if (const auto fault = firstNonconforming(value, declared, name)) {
        ModelLoadFailure::raise(file, *fault);
    }
}

} // namespace

void PickledValueTypes::checkAttributes(
    const c10::IValue& object, const std::string& name, const std::filesystem::path& file)
{
    const auto classType = object.toObjectRef().type();
    refuseNonconforming(object, *classType, name, file);
}

void PickledValueTypes::checkState(const torch::jit::Function& setState, const c10::IValue& state,
    const std::string& name, const std::filesystem::path& file)
{
    const auto& arguments = setState.getSchema().arguments();
    // One that takes no state is refused by libtorch's own check of the
    // arguments it is called with.
    if (arguments.size() >= 2) {
        refuseNonconforming(state, *arguments[1].type(), name, file);
    }
}

} // namespace Platform::ml
