#include "Platform/ml/ModelDescriptionFile.h"

#include "Platform/AtomicFileWriter.h"
#include "Platform/PlatformError.h"
#include "Platform/ReadWholeFile.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <system_error>

namespace Platform::ml {

namespace {

const char* const kDescriptionDomain = "MLModel";

constexpr std::array kDescribedDataTypes { DataType::float32, DataType::float16, DataType::float64, DataType::int32 };

[[noreturn]] void failDescription(const std::string& message)
{
    throw PlatformError(kDescriptionDomain, -1, message);
}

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
    const bool integral = dimension.is_number_integer()
        && (!dimension.is_number_unsigned()
            || dimension.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
    if (!integral || dimension.get<std::int64_t>() < -1) {
        failDescription(what + " has a dimension that is neither a size nor -1: " + dimension.dump());
    }
    return dimension.get<std::int64_t>();
}

// One entry of the list; `what` names it in error messages.
FeatureDescription describedFeature(const nlohmann::json& entry, const std::string& what)
{
    if (!entry.is_object()) {
        failDescription(what + " is not an object");
    }
    const auto name = entry.find("name");
    const auto shape = entry.find("shape");
    const auto dataType = entry.find("dataType");
    if (name == entry.end() || !name->is_string() || name->get_ref<const std::string&>().empty()) {
        failDescription(what + " has no name");
    }
    if (shape == entry.end() || !shape->is_array()) {
        failDescription(what + " has no shape");
    }
    if (dataType == entry.end() || !dataType->is_string()) {
        failDescription(what + " has no data type");
    }
    FeatureDescription feature { .name = name->get<std::string>() };
    for (const auto& dimension : *shape) {
        feature.shape.push_back(describedDimension(dimension, what));
    }
    const auto type = dataTypeNamed(dataType->get<std::string>());
    if (!type) {
        failDescription(what + " has an unknown data type " + dataType->dump());
    }
    feature.dataType = *type;
    return feature;
}

ModelDescription descriptionFromText(const std::string& text, const std::string& path)
{
    const nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
    if (document.is_discarded() || !document.is_array()) {
        failDescription("Model input description " + path + " is not a JSON list");
    }
    ModelDescription description;
    for (std::size_t i = 0; i < document.size(); ++i) {
        FeatureDescription feature = describedFeature(document[i], "Input " + std::to_string(i) + " of " + path);
        const std::string name = feature.name;
        if (!description.inputDescriptionsByName.emplace(name, std::move(feature)).second) {
            failDescription("Model input description " + path + " declares '" + name + "' twice");
        }
    }
    return description;
}

} // namespace

ModelDescription ModelDescriptionFile::read(const std::filesystem::path& compiledModelFolder)
{
    const auto file = compiledModelFolder / fileName;
    std::error_code error;
    if (!std::filesystem::exists(file, error)) {
        return {};
    }
    std::string text;
    try {
        text = readWholeFile(file);
    } catch (const std::filesystem::filesystem_error& readError) {
        failDescription("Cannot read model input description " + file.string() + ": " + readError.code().message());
    }
    return descriptionFromText(text, file.string());
}

void ModelDescriptionFile::write(const std::filesystem::path& compiledModelFolder,
    const std::vector<FeatureDescription>& inputs)
{
    nlohmann::json document = nlohmann::json::array();
    for (const auto& input : inputs) {
        document.push_back({ { "name", input.name }, { "shape", input.shape }, { "dataType", dataTypeName(input.dataType) } });
    }
    const std::string text = document.dump(2) + "\n";
    const auto file = compiledModelFolder / fileName;
    try {
        AtomicFileWriter::write(file, { reinterpret_cast<const std::uint8_t*>(text.data()), text.size() });
    } catch (const std::filesystem::filesystem_error& writeError) {
        failDescription("Cannot write model input description " + file.string() + ": " + writeError.code().message());
    }
}

} // namespace Platform::ml
