#include "Platform/SystemLanguageModel.h"

#include "Platform/LanguageModelSession.h"

namespace Platform {

namespace {

// No on-device language model ships with Linux desktops, so the one the
// system offers is never eligible; callers take their rule-based fallback.
class UnavailableLanguageModel final : public SystemLanguageModel {
public:
    Availability availability() const override
    {
        return Availability::unavailable(UnavailableReason::deviceNotEligible);
    }

protected:
    std::string generate(const Request&, const CancellationToken&) override
    {
        throw LanguageModelSession::GenerationError(LanguageModelSession::GenerationError::Kind::assetsUnavailable);
    }
};

} // namespace

std::shared_ptr<SystemLanguageModel> SystemLanguageModel::defaultModel()
{
    static const std::shared_ptr<SystemLanguageModel> model = std::make_shared<UnavailableLanguageModel>();
    return model;
}

} // namespace Platform
