/*
 * Turns engine failure words into one short page line: the model's folder name and an excerpt of
 * the reason when the words name a model file, otherwise an excerpt of the words themselves.
 */
#include "Corvale/capture/ModelFailureLine.h"

#include "Platform/ml/FailureExcerpt.h"
#include "Platform/ml/ModelHostConnection.h"
#include "Platform/ml/ModelLoadFailure.h"

namespace Corvale {

std::string ModelFailureLine::of(const std::string& engineWords)
{
    constexpr std::size_t room = Platform::ml::ModelHostConnection::longestFailureText;
    const std::optional<Platform::ml::ModelLoadFailure::Named> named
        = Platform::ml::ModelLoadFailure::named(engineWords);
    if (!named) {
        return Platform::ml::FailureExcerpt::of(engineWords, room);
    }
    // A model is a folder holding its model.pt.
    const std::filesystem::path model = named->file.has_parent_path() ? named->file.parent_path() : named->file;
    // For example, a file dir/Decoder.mlmodelc/model.pt gives "Decoder.mlmodelc：" and then the
    // reason's excerpt; only the reason is shortened, never the folder name.
    return model.filename().string() + "：" + Platform::ml::FailureExcerpt::of(named->reason, room);
}

} // namespace Corvale
