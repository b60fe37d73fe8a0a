#pragma once

#include "Corvale/capture/TranscriptionEngineStore.h"
#include "Corvale/coaching/CoachingPolicyStore.h"
#include "Corvale/coaching/FeedbackStore.h"
#include "Corvale/coaching/ProgressFocusStore.h"
#include "Corvale/practice-speech/SpeechVoiceSettings.h"
#include "Corvale/storage/AccountTermsStore.h"
#include "Corvale/storage/ConsentStore.h"
#include "Corvale/storage/DefaultSettingsReset.h"
#include "Platform/Clock.h"
#include "Platform/Defaults.h"

namespace Corvale {

// The stores of one user-defaults suite, all over the same suite, so what one
// writes the others read. The composition root builds one set over the
// application's suite and hands the stores to their users; tests build theirs
// over a suite of their own. `clock` stamps what the stores write and must
// outlive them.
struct AppStores {
    AppStores(const Platform::Defaults& suite, const Platform::Clock& clock)
        : defaults(suite)
        , consent(suite, clock)
        , accountTerms(suite)
        , coachingPolicy(suite, clock)
        , feedback(coachingPolicy)
        , progressFocus(suite)
        , transcriptionEngine(suite)
        , speechVoice(suite)
        , defaultSettingsReset(suite, clock)
    {
    }

    // The suite itself, for the few values kept without a store of their own.
    Platform::Defaults defaults;
    ConsentStore consent;
    AccountTermsStore accountTerms;
    CoachingPolicyStore coachingPolicy;
    FeedbackStore feedback;
    ProgressFocusStore progressFocus;
    TranscriptionEngineStore transcriptionEngine;
    SpeechVoiceSettings speechVoice;
    DefaultSettingsReset defaultSettingsReset;
};

} // namespace Corvale
