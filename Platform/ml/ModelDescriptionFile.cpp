/*
 * Reads and writes the JSON lists that declare a compiled model's inputs and outputs, each in its
 * own file in the compiled folder. Each list entry is checked and turned into a FeatureDescription
 * keyed by its name; multi-array entries must carry a shape and one of four data types, and may
 * add enumerated shapes and per-dimension size ranges. A missing file means nothing is declared.
 * Malformed JSON, a bad entry, a duplicate name, or a read or write failure throws PlatformError
 * in the "MLModel" domain with code -1, naming the entry by index and file.
 */
#include "Platform/ml/ModelDescriptionFile.h"

#include "Platform/AtomicFileWriter.h"
#include "Platform/PlatformError.h"
#include "Platform/ReadWholeFile.h"

#include <nlohmann/json.hpp>

#include <array>
#include <map>
#include <utility>
#include <cstdint>
#include <limits>
#include <optional>
#include <system_error>

namespace Platform::ml {

namespace {

const char* const kDescriptionDomain = "MLModel";

// Only these four names are accepted as a "dataType"; any other name fails the entry, even one
// that dataTypeName knows.
constexpr std::array kDescribedDataTypes { DataType::float32, DataType::float16, DataType::float64, DataType::int32 };

[[noreturn]] void failDescription(const std::string& message)
{
    throw PlatformError(kDescriptionDomain, -1, message);
}

// Matches the exact string dataTypeName gives, so case matters; nullopt lets the caller report the
// offending value.
std::optional<DataType> dataTypeNamed(const std::string& name)
{
    for (const DataType type : kDescribedDataTypes) {
        if (dataTypeName(type) == name) {
            return type;
        }
    }
    return std::nullopt;
}

// A size, or -1 for a dynamic dimension. Fractions and unsigned values past
// the signed range would not survive the conversion unnoticed.
std::int64_t describedDimension(const nlohmann::json& dimension, const std::string& what)
{
    // Examples: 3 gives 3 and -1 gives -1 (dynamic). -2 fails, and so does 2.5, since it is not an
    // integer. 2^63 parses as unsigned past the int64 maximum and fails rather than wrapping to a
    // negative size.
    const bool integral = dimension.is_number_integer()
        && (!dimension.is_number_unsigned()
            || dimension.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
    if (!integral || dimension.get<std::int64_t>() < -1) {
        failDescription(what + " has a dimension that is neither a size nor -1: " + dimension.dump());
    }
    return dimension.get<std::int64_t>();
}

const std::array<std::pair<FeatureType, const char*>, 7> kFeatureTypeNames { {
    { FeatureType::multiArray, "MultiArray" },
    { FeatureType::int64, "Int64" },
    { FeatureType::doubleType, "Double" },
    { FeatureType::string, "String" },
    { FeatureType::image, "Image" },
    { FeatureType::dictionary, "Dictionary" },
    { FeatureType::sequence, "Sequence" },
} };

// The "MultiArray" fallback is reached only for a type outside the seven listed.
const char* featureTypeName(FeatureType type)
{
    for (const auto& [candidate, name] : kFeatureTypeNames) {
        if (candidate == type) {
            return name;
        }
    }
    return "MultiArray";
}

// A missing "type" means a multi-array. A non-string type, or a name not in the table, fails;
// names must match exactly, e.g. "Int64".
FeatureType describedFeatureType(const nlohmann::json& entry, const std::string& what)
{
    const auto type = entry.find("type");
    if (type == entry.end()) {
        return FeatureType::multiArray;
    }
    if (type->is_string()) {
        for (const auto& [candidate, name] : kFeatureTypeNames) {
            if (type->get_ref<const std::string&>() == name) {
                return candidate;
            }
        }
    }
    failDescription(what + " has an unknown feature type " + type->dump());
}

// An empty list is accepted and gives a rank-zero shape; every element must pass
// describedDimension.
MultiArray::Shape describedShape(const nlohmann::json& shape, const std::string& what)
{
    if (!shape.is_array()) {
        failDescription(what + " has a shape that is not a list");
    }
    MultiArray::Shape dimensions;
    for (const auto& dimension : shape) {
        dimensions.push_back(describedDimension(dimension, what));
    }
    return dimensions;
}

// "lowerBound" is required. An absent or null "upperBound" leaves the range unbounded:
// {"lowerBound":1,"upperBound":null} gives 1 with no upper bound, while
// {"lowerBound":4,"upperBound":2} fails.
SizeRange describedSizeRange(const nlohmann::json& range, const std::string& what)
{
    const auto lower = range.is_object() ? range.find("lowerBound") : range.end();
    if (!range.is_object() || lower == range.end()) {
        failDescription(what + " has a size range without a lower bound");
    }
    SizeRange sizes { .lowerBound = describedDimension(*lower, what) };
    const auto upper = range.find("upperBound");
    if (upper != range.end() && !upper->is_null()) {
        sizes.upperBound = describedDimension(*upper, what);
        if (*sizes.upperBound < sizes.lowerBound) {
            failDescription(what + " has a size range whose upper bound is below its lower bound");
        }
    }
    return sizes;
}

// The optional flexible-shape members of a multi-array entry.
void readFlexibility(const nlohmann::json& entry, const std::string& what, FeatureDescription& feature)
{
    // Both members are optional. Each one present must be a list, and its elements are checked and
    // appended in file order.
    if (const auto shapes = entry.find("enumeratedShapes"); shapes != entry.end()) {
        if (!shapes->is_array()) {
            failDescription(what + " has enumerated shapes that are not a list");
        }
        for (const auto& shape : *shapes) {
            feature.enumeratedShapes.push_back(describedShape(shape, what));
        }
    }
    if (const auto ranges = entry.find("sizeRangeForDimension"); ranges != entry.end()) {
        if (!ranges->is_array()) {
            failDescription(what + " has size ranges that are not a list");
        }
        for (const auto& range : *ranges) {
            feature.sizeRangeForDimension.push_back(describedSizeRange(range, what));
        }
    }
}

// One entry of the list; `what` names it in error messages.
FeatureDescription describedFeature(const nlohmann::json& entry, const std::string& what)
{
    if (!entry.is_object()) {
        failDescription(what + " is not an object");
    }
    const auto name = entry.find("name");
    // An empty name fails like a missing one, so every declared feature can be looked up by name.
    if (name == entry.end() || !name->is_string() || name->get_ref<const std::string&>().empty()) {
        failDescription(what + " has no name");
    }
    FeatureDescription feature { .name = name->get<std::string>(), .type = describedFeatureType(entry, what) };
    // Features without a multi-array constraint keep only their name and type; any shape or data
    // type members in the entry are ignored.
    if (!feature.hasMultiArrayConstraint()) {
        return feature;
    }
    const auto shape = entry.find("shape");
    const auto dataType = entry.find("dataType");
    // Shape is checked to be a list here as well, so a missing or non-list shape is reported as
    // "no shape" before describedShape runs.
    if (shape == entry.end() || !shape->is_array()) {
        failDescription(what + " has no shape");
    }
    if (dataType == entry.end() || !dataType->is_string()) {
        failDescription(what + " has no data type");
    }
    feature.shape = describedShape(*shape, what);
    const auto type = dataTypeNamed(dataType->get<std::string>());
    if (!type) {
        failDescription(what + " has an unknown data type " + dataType->dump());
    }
    feature.dataType = *type;
    readFlexibility(entry, what, feature);
    return feature;
}

// Which file of the two, in the words its messages use.
struct Side {
    std::string word;
    std::string entryWord;
};

const Side kInputSide { "input", "Input" };
const Side kOutputSide { "output", "Output" };

std::map<std::string, FeatureDescription> featuresFromText(
    const std::string& text, const std::string& path, const Side& side)
{
    // Parsing with exceptions off turns invalid JSON into a discarded value, reported the same way
    // as valid JSON that is not a list.
    const nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
    if (document.is_discarded() || !document.is_array()) {
        failDescription("Model " + side.word + " description " + path + " is not a JSON list");
    }
    std::map<std::string, FeatureDescription> features;
    // Entries are named from index 0, e.g. "Input 2 of <path>" for the third entry.
    for (std::size_t i = 0; i < document.size(); ++i) {
        FeatureDescription feature
            = describedFeature(document[i], side.entryWord + " " + std::to_string(i) + " of " + path);
        // The name is copied out first because the feature is moved into the map before the
        // duplicate message needs it.
        const std::string name = feature.name;
        // A repeated name fails the whole file rather than letting one entry replace the other.
        if (!features.emplace(name, std::move(feature)).second) {
            failDescription("Model " + side.word + " description " + path + " declares '" + name + "' twice");
        }
    }
    return features;
}

std::map<std::string, FeatureDescription> readFeatures(const std::filesystem::path& file, const Side& side)
{
    std::error_code error;
    // Any error while checking existence also makes exists return false, so an unreachable file
    // reads as declaring nothing.
    if (!std::filesystem::exists(file, error)) {
        return {};
    }
    std::string text;
    try {
        // Only filesystem_error is converted here, carrying the system's message for the failed
        // read.
        text = readWholeFile(file);
    } catch (const std::filesystem::filesystem_error& readError) {
        failDescription(
            "Cannot read model " + side.word + " description " + file.string() + ": " + readError.code().message());
    }
    return featuresFromText(text, file.string(), side);
}

// Multi-array entries omit "type", which the reader defaults back to MultiArray; other features
// write only their name and type.
nlohmann::json featureJson(const FeatureDescription& feature)
{
    nlohmann::json entry { { "name", feature.name } };
    if (!feature.hasMultiArrayConstraint()) {
        entry["type"] = featureTypeName(feature.type);
        return entry;
    }
    entry["shape"] = feature.shape;
    entry["dataType"] = dataTypeName(feature.dataType);
    if (!feature.enumeratedShapes.empty()) {
        entry["enumeratedShapes"] = feature.enumeratedShapes;
    }
    if (!feature.sizeRangeForDimension.empty()) {
        nlohmann::json ranges = nlohmann::json::array();
        for (const SizeRange& range : feature.sizeRangeForDimension) {
            nlohmann::json item { { "lowerBound", range.lowerBound } };
            // An unbounded range is written as null, which the reader treats like an absent upper
            // bound.
            item["upperBound"] = range.upperBound ? nlohmann::json(*range.upperBound) : nlohmann::json(nullptr);
            ranges.push_back(std::move(item));
        }
        entry["sizeRangeForDimension"] = std::move(ranges);
    }
    return entry;
}

void writeFeatures(const std::filesystem::path& file, const std::vector<FeatureDescription>& features, const Side& side)
{
    nlohmann::json document = nlohmann::json::array();
    for (const auto& feature : features) {
        document.push_back(featureJson(feature));
    }
    // Indented by two spaces and ended with a newline; a failed write becomes a description error
    // naming the file.
    const std::string text = document.dump(2) + "\n";
    try {
        AtomicFileWriter::write(file, { reinterpret_cast<const std::uint8_t*>(text.data()), text.size() });
    } catch (const std::filesystem::filesystem_error& writeError) {
        failDescription(
            "Cannot write model " + side.word + " description " + file.string() + ": " + writeError.code().message());
    }
}

} // namespace

ModelDescription ModelDescriptionFile::read(const std::filesystem::path& compiledModelFolder)
{
    // Braced initialisers run in order, so a bad inputs file is reported before the outputs file
    // is read; either file may be absent.
    return ModelDescription {
        .inputDescriptionsByName = readFeatures(compiledModelFolder / fileName, kInputSide),
        .outputDescriptionsByName = readFeatures(compiledModelFolder / outputsFileName, kOutputSide),
    };
}

void ModelDescriptionFile::write(
    const std::filesystem::path& compiledModelFolder, const std::vector<FeatureDescription>& inputs)
{
    // Writes only the inputs file and leaves any outputs file as it is; writeOutputs writes that
    // one.
    writeFeatures(compiledModelFolder / fileName, inputs, kInputSide);
}

void ModelDescriptionFile::writeOutputs(
    const std::filesystem::path& compiledModelFolder, const std::vector<FeatureDescription>& outputs)
{
    writeFeatures(compiledModelFolder / outputsFileName, outputs, kOutputSide);
}

} // namespace Platform::ml
