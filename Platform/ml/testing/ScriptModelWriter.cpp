#include "Platform/ml/testing/ScriptModelWriter.h"

#include "Platform/PlatformError.h"
#include "Platform/ml/ModelDescriptionFile.h"

#include <torch/script.h>

#include <functional>
#include <numeric>
#include <system_error>

namespace Platform::ml {

namespace {

const char* const kDomain = "MLModel";

[[noreturn]] void fail(const std::string& message)
{
    throw PlatformError(kDomain, -1, message);
}

at::Tensor tensorFrom(const std::string& name, const ScriptModelWriter::FloatTensor& buffer)
{
    const std::int64_t count = std::accumulate(buffer.shape.begin(), buffer.shape.end(), std::int64_t { 1 },
        std::multiplies<>());
    if (count != static_cast<std::int64_t>(buffer.values.size())) {
        fail("Buffer '" + name + "' has " + std::to_string(buffer.values.size()) + " values for "
            + std::to_string(count) + " elements");
    }
    // from_blob only borrows the vector; the module keeps its own copy.
    return at::from_blob(const_cast<float*>(buffer.values.data()), buffer.shape, at::kFloat).clone();
}

void buildAndSave(const std::filesystem::path& file, const std::string& source,
    const std::map<std::string, ScriptModelWriter::FloatTensor>& buffers)
{
    torch::jit::Module module("Model");
    for (const auto& [name, buffer] : buffers) {
        module.register_buffer(name, tensorFrom(name, buffer));
    }
    module.define(source);
    module.save(file.string());
}

} // namespace

void ScriptModelWriter::write(const std::filesystem::path& compiledModelFolder, const std::string& torchScriptSource,
    const std::map<std::string, FloatTensor>& buffers, const std::vector<FeatureDescription>& inputs,
    const std::vector<FeatureDescription>& outputs)
{
    std::error_code error;
    std::filesystem::create_directories(compiledModelFolder, error);
    if (error) {
        fail("Cannot create model folder " + compiledModelFolder.string() + ": " + error.message());
    }
    try {
        buildAndSave(compiledModelFolder / "model.pt", torchScriptSource, buffers);
    } catch (const PlatformError&) {
        throw;
    } catch (const c10::Error& e) {
        fail("Cannot write model " + compiledModelFolder.string() + ": " + e.what_without_backtrace());
    } catch (const std::exception& e) {
        fail("Cannot write model " + compiledModelFolder.string() + ": " + e.what());
    }
    if (!inputs.empty()) {
        ModelDescriptionFile::write(compiledModelFolder, inputs);
    } else {
        // A folder written again without inputs must not keep the old ones.
        std::filesystem::remove(compiledModelFolder / ModelDescriptionFile::fileName, error);
    }
    if (!outputs.empty()) {
        ModelDescriptionFile::writeOutputs(compiledModelFolder, outputs);
    } else {
        std::filesystem::remove(compiledModelFolder / ModelDescriptionFile::outputsFileName, error);
    }
}

} // namespace Platform::ml
