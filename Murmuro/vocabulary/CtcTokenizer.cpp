/*
 * Builds the CTC tokenizer from a model folder. Both JSON files must exist before anything is
 * read. Next, both are parsed, the config must be an object, and a JsonTokenizer is built from
 * "tokenizer.json" alone. `encode` forwards to that tokenizer and returns no ids when the instance
 * has none.
 */
#include "Murmuro/vocabulary/CtcTokenizer.h"

#include "Murmuro/vocabulary/CtcModels.h"
#include "Murmuro/vocabulary/JsonTokenizer.h"
#include "Platform/ReadWholeFile.h"
#include "Platform/json/Json.h"

namespace Murmuro {

namespace {

// The error_code overload makes unreadable paths count as missing instead of throwing.
bool tokenizerFileExists(const std::filesystem::path& path)
{
    std::error_code error;
    return std::filesystem::exists(path, error);
}

} // namespace

CtcTokenizer::Error CtcTokenizer::Error::tokenizerNotFound(const std::filesystem::path& folder)
{
    return Error(Kind::tokenizerNotFound, "tokenizer.json not found at " + folder.string());
}

CtcTokenizer::Error CtcTokenizer::Error::missingFile(const std::string& name, const std::filesystem::path& folder)
{
    return Error(Kind::missingFile, "Missing required file '" + name + "' in " + folder.string());
}

CtcTokenizer::Error CtcTokenizer::Error::initializationFailed(const std::string& detail)
{
    return Error(Kind::initializationFailed, "Failed to initialize tokenizer.json tokenizer: " + detail);
}

CtcTokenizer::Error CtcTokenizer::Error::applicationSupportNotFound()
{
    return Error(Kind::applicationSupportNotFound, "Application Support directory not found");
}

CtcTokenizer::CtcTokenizer(std::shared_ptr<const JsonTokenizer> tokenizer)
    : hfTokenizer_(std::move(tokenizer))
{
}

CtcTokenizer::~CtcTokenizer() = default;

std::shared_ptr<const CtcTokenizer> CtcTokenizer::load(const std::filesystem::path& modelFolder)
{
    // The existence checks sit outside the try block, so they keep their own error kinds.
    if (!tokenizerFileExists(modelFolder / "tokenizer.json")) {
        throw Error::tokenizerNotFound(modelFolder);
    }
    if (!tokenizerFileExists(modelFolder / "tokenizer_config.json")) {
        throw Error::missingFile("tokenizer_config.json", modelFolder);
    }
    // Read, parse and reader errors, including the Unsupported raised for a non-object config, all
    // become initializationFailed carrying their what() text.
    try {
        const auto description = Platform::json::parse(Platform::readWholeFile(modelFolder / "tokenizer.json"));
        const auto config = Platform::json::parse(Platform::readWholeFile(modelFolder / "tokenizer_config.json"));
        // The config's contents are only type-checked here and are not passed to the tokenizer.
        if (!config.is_object()) {
            throw JsonTokenizer::Unsupported("tokenizer_config.json is not an object");
        }
        return std::make_shared<CtcTokenizer>(std::make_shared<JsonTokenizer>(description));
    } catch (const std::exception& error) {
        throw Error::initializationFailed(error.what());
    }
}

std::shared_ptr<const CtcTokenizer> CtcTokenizer::load()
{
    return load(getCtcModelDirectory());
}

std::filesystem::path CtcTokenizer::getCtcModelDirectory()
{
    const auto folder = CtcModels::defaultCacheDirectory(CtcModelVariant::ctc110m);
    // An empty path is reported as applicationSupportNotFound.
    if (folder.empty()) {
        throw Error::applicationSupportNotFound();
    }
    return folder;
}

std::vector<int> CtcTokenizer::encode(const std::string& text) const
{
    // An instance built with the protected default constructor has no tokenizer and encodes every
    // text to an empty list.
    return hfTokenizer_ ? hfTokenizer_->encode(text) : std::vector<int> {};
}

} // namespace Murmuro
