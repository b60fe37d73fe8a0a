/*
 * Serves the process-wide word phoneme models. A replacement stored by setShared under a mutex
 * wins; otherwise a static set that forwards to the two shared G2P models is used. Because shared
 * hands out a shared_ptr, a caller keeps the set it got even after setShared swaps it.
 */
#include "Murmuro/tts-text/WordPhonemeModels.h"

#include "Murmuro/tts-text/G2PModel.h"
#include "Murmuro/tts-text/MultilingualG2PModel.h"

#include <mutex>

namespace Murmuro {

namespace {

std::shared_ptr<const WordPhonemeModels> sharedModelInstances()
{
    // Built once, on first use. Its lambdas ask for the model singletons at each call, not when
    // the set is built.
    static const auto models = std::make_shared<const WordPhonemeModels>(WordPhonemeModels {
        [](const std::string& word) { return G2PModel::shared().phonemize(word); },
        [](const std::string& word, MultilingualG2PLanguage language) {
            return MultilingualG2PModel::shared().phonemize(word, language);
        },
    });
    return models;
}

std::mutex& replacementMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<const WordPhonemeModels>& replacementModels()
{
    static std::shared_ptr<const WordPhonemeModels> models;
    return models;
}

} // namespace

std::shared_ptr<const WordPhonemeModels> WordPhonemeModels::shared()
{
    {
        const std::lock_guard lock(replacementMutex());
        if (replacementModels())
            return replacementModels();
    }
    // Read outside the lock because a function-local static is initialized thread-safely by the
    // language.
    return sharedModelInstances();
}

void WordPhonemeModels::setShared(std::shared_ptr<const WordPhonemeModels> models)
{
    const std::lock_guard lock(replacementMutex());
    replacementModels() = std::move(models);
}

} // namespace Murmuro
