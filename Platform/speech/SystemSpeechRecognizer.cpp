/*
 * Implements SystemSpeechRecognizer on pocketsphinx. The recogniser itself only matches locales
 * and checks for the three model files. makeSession checks them and then builds a
 * PocketsphinxSession, which owns one decoder opened as a single stream. analyze opens an
 * utterance on demand and reports each changed hypothesis as provisional while speech is detected.
 * Once speech has been heard and the detector reports silence, it closes the utterance with a
 * final result. finalizeAndFinish and cancelAndFinishNow close any open utterance, with or without
 * a final result, and mark the session ended.
 */
#include "Platform/speech/SystemSpeechRecognizer.h"

#include "Platform/PlatformError.h"

#include <pocketsphinx.h>
#include <sphinxbase/err.h>

#include <algorithm>
#include <cctype>
#include <mutex>

namespace Platform::speech {

namespace {

// Must agree with the "-samprate" string passed to the decoder and with the format
// bestAvailableAudioFormat reports. It also converts sample counts to seconds when a hypothesis
// has no real word.
constexpr double sampleRate = 16000;

std::filesystem::path acousticModel(const std::filesystem::path& directory)
{
    // assetsInstalled treats this folder as present only when its "mdef" file is.
    return directory / "en-us";
}
std::filesystem::path languageModel(const std::filesystem::path& directory)
{
    return directory / "en-us.lm.bin";
}
std::filesystem::path dictionary(const std::filesystem::path& directory)
{
    return directory / "cmudict-en-us.dict";
}

// pocketsphinx writes its progress to stderr unless told otherwise; the
// setting is process-wide.
void silenceLibraryLog()
{
    static std::once_flag once;
    std::call_once(once, [] { err_set_logfp(nullptr); });
}

bool isFiller(const char* word)
{
    return word == nullptr || word[0] == '<' || word[0] == '[' || std::string_view(word) == "(NULL)";
}

class PocketsphinxSession : public SpeechRecognitionSession {
public:
    PocketsphinxSession(const std::filesystem::path& directory, SpeechRecognizer::ResultHandler onResult)
        : onResult_(std::move(onResult))
    {
        silenceLibraryLog();
        // The path temporaries live until the end of this full expression, so their c_str()
        // pointers stay valid for the whole call. The argument list must end with nullptr.
        cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", acousticModel(directory).c_str(), "-lm",
            languageModel(directory).c_str(), "-dict", dictionary(directory).c_str(), "-samprate", "16000", nullptr);
        if (config == nullptr) {
            throw PlatformError(SystemSpeechRecognizer::errorDomain, SystemSpeechRecognizer::modelLoadFailed,
                "The speech model at " + directory.string() + " could not be configured.");
        }
        decoder_ = ps_init(config);
        // The config is released on both paths, so it doesn't leak when ps_init fails.
        cmd_ln_free_r(config);
        if (decoder_ == nullptr) {
            throw PlatformError(SystemSpeechRecognizer::errorDomain, SystemSpeechRecognizer::modelLoadFailed,
                "The speech model at " + directory.string() + " could not be loaded.");
        }
        // Times follow the model's configured frame rate rather than the initial 100. At 100
        // frames per second, frame 150 is 1.5 s into the stream.
        framesPerSecond_ = cmd_ln_int32_r(ps_get_config(decoder_), "-frate");
        // The decoder numbers its frames from the start of its stream, not of
        // the current utterance; opening the stream here makes that origin the
        // first sample this session analyses.
        ps_start_stream(decoder_);
    }

    // An open utterance is closed without delivering its hypothesis, so destroying a session never
    // calls the handler.
    ~PocketsphinxSession() override
    {
        if (inUtterance_) {
            ps_end_utt(decoder_);
        }
        ps_free(decoder_);
    }

    void analyze(std::span<const std::int16_t> samples) override
    {
        // An ended session drops all input, and an empty span doesn't open an utterance.
        if (ended_ || samples.empty()) {
            return;
        }
        if (!inUtterance_) {
            beginUtterance();
        }
        // The two FALSE flags keep the search running on each piece and treat the piece as part of
        // a longer utterance.
        ps_process_raw(decoder_, samples.data(), samples.size(), FALSE, FALSE);
        // Sample count of the whole stream. It becomes the origin of the next utterance and times
        // hypotheses that have no real word.
        analyzed_ += static_cast<std::int64_t>(samples.size());
        const bool inSpeech = ps_get_in_speech(decoder_) != 0;
        // Silence before any speech leaves the utterance open, so leading quiet doesn't produce a
        // string of empty utterances.
        if (inSpeech) {
            heardSpeech_ = true;
            reportProvisional();
        } else if (heardSpeech_) {
            // The detector has seen the speech end: settle this utterance and
            // start listening for the next one after the audio analysed so far.
            endUtterance(true);
        }
    }

    void finalizeAndFinish() override
    {
        if (ended_) {
            return;
        }
        // An empty final hypothesis delivers nothing (see endUtterance).
        if (inUtterance_) {
            endUtterance(true);
        }
        ended_ = true;
    }

    // There is no ended_ check: a second call finds inUtterance_ false and only sets ended_ again.
    void cancelAndFinishNow() override
    {
        if (inUtterance_) {
            endUtterance(false);
        }
        ended_ = true;
    }

private:
    struct Hypothesis {
        std::string text;
        double startSeconds = 0;
        double durationSeconds = 0;
    };

    // Called lazily by analyze, so a new utterance starts exactly at the next analysed sample.
    void beginUtterance()
    {
        ps_start_utt(decoder_);
        inUtterance_ = true;
        heardSpeech_ = false;
        utteranceStart_ = analyzed_;
        // Clearing stops the first provisional of a new utterance from being suppressed when it
        // repeats the previous utterance's last text.
        lastProvisional_.clear();
    }

    void endUtterance(bool deliver)
    {
        // The utterance is ended before the hypothesis is read, so the final result reflects the
        // completed search.
        ps_end_utt(decoder_);
        inUtterance_ = false;
        if (!deliver) {
            return;
        }
        Hypothesis hypothesis = currentHypothesis();
        if (!hypothesis.text.empty()) {
            onResult_({ std::move(hypothesis.text), hypothesis.startSeconds, hypothesis.durationSeconds, true });
        }
    }

    void reportProvisional()
    {
        Hypothesis hypothesis = currentHypothesis();
        // Between pieces, an unchanged hypothesis is not reported again, so the handler sees each
        // provisional text once per change.
        if (hypothesis.text.empty() || hypothesis.text == lastProvisional_) {
            return;
        }
        lastProvisional_ = hypothesis.text;
        onResult_({ std::move(hypothesis.text), hypothesis.startSeconds, hypothesis.durationSeconds, false });
    }

    // The best hypothesis of the current utterance, timed by its first and
    // last real word; filler and silence tokens neither count nor time.
    // Segment frames are positions in the session's stream (see the
    // constructor), already including where the utterance began.
    Hypothesis currentHypothesis()
    {
        Hypothesis hypothesis;
        std::int32_t score = 0;
        const char* text = ps_get_hyp(decoder_, &score);
        // ps_get_hyp may return null before anything is recognised; the text then stays empty and
        // no result is delivered.
        if (text != nullptr) {
            hypothesis.text = text;
        }
        int firstFrame = -1;
        int lastFrame = -1;
        for (ps_seg_t* segment = ps_seg_iter(decoder_); segment != nullptr; segment = ps_seg_next(segment)) {
            if (isFiller(ps_seg_word(segment))) {
                continue;
            }
            int startFrame = 0;
            int endFrame = 0;
            ps_seg_frames(segment, &startFrame, &endFrame);
            // The first real word's start fixes the beginning, while the largest end frame fixes
            // the finish.
            if (firstFrame < 0) {
                firstFrame = startFrame;
            }
            lastFrame = std::max(lastFrame, endFrame);
        }
        if (firstFrame >= 0) {
            hypothesis.startSeconds = firstFrame / framesPerSecond_;
            // End frames are inclusive, hence the +1. Frames 150 to 249 at 100 frames per second
            // give a start of 1.5 s and a duration of 1.0 s.
            hypothesis.durationSeconds = (lastFrame + 1 - firstFrame) / framesPerSecond_;
        } else {
            // With no real word, the time span covers the whole utterance so far. Starting at
            // sample 32000 with 48000 analysed gives a start of 2.0 s and a duration of 1.0 s.
            hypothesis.startSeconds = static_cast<double>(utteranceStart_) / sampleRate;
            hypothesis.durationSeconds = static_cast<double>(analyzed_ - utteranceStart_) / sampleRate;
        }
        return hypothesis;
    }

    SpeechRecognizer::ResultHandler onResult_;
    ps_decoder_t* decoder_ = nullptr;
    double framesPerSecond_ = 100; // feature frames, as the model is configured
    std::int64_t analyzed_ = 0; // samples
    std::int64_t utteranceStart_ = 0; // samples
    // Tells the destructor and both finish methods whether ps_end_utt is still owed.
    bool inUtterance_ = false;
    // Set once speech is detected in the current utterance; only then does silence end it.
    bool heardSpeech_ = false;
    // Set by either finish method; after that, analyze and finalizeAndFinish do nothing.
    bool ended_ = false;
    std::string lastProvisional_;
};

std::string normalizedLocale(const std::string& locale)
{
    std::string result;
    for (const char c : locale) {
        // Turns '_' into '-' and lower-cases the rest, so "en_US" becomes "en-us". The cast to
        // unsigned char keeps tolower defined for bytes above 127.
        result.push_back(c == '_' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    return result;
}

} // namespace

std::filesystem::path SystemSpeechRecognizer::defaultModelDirectory()
{
    return "/usr/share/pocketsphinx/model/en-us";
}

SystemSpeechRecognizer::SystemSpeechRecognizer(std::filesystem::path modelDirectory)
    : modelDirectory_(std::move(modelDirectory))
{
}

std::optional<std::string> SystemSpeechRecognizer::supportedLocale(const std::string& locale) const
{
    if (normalizedLocale(locale) == "en-us") {
        return std::string("en-US");
    }
    return std::nullopt;
}

bool SystemSpeechRecognizer::assetsInstalled() const
{
    std::error_code error;
    // The error_code overloads turn a missing or unreadable path into false instead of an
    // exception. The checks stop at the first missing file.
    return std::filesystem::is_regular_file(acousticModel(modelDirectory_) / "mdef", error)
        && std::filesystem::is_regular_file(languageModel(modelDirectory_), error)
        && std::filesystem::is_regular_file(dictionary(modelDirectory_), error);
}

void SystemSpeechRecognizer::installAssets(const std::string& locale)
{
    if (!supportedLocale(locale)) {
        // An unsupported locale is reported with the same code as missing files.
        throw PlatformError(errorDomain, assetsNotInstalled, "No speech model is available for " + locale + ".");
    }
    // Nothing is ever installed from here; present files simply let the call return.
    if (!assetsInstalled()) {
        throw PlatformError(errorDomain, assetsNotInstalled,
            "The en-US speech model is not installed in " + modelDirectory_.string()
                + "; install the package pocketsphinx-en-us.");
    }
}

std::optional<audio::AudioFormat> SystemSpeechRecognizer::bestAvailableAudioFormat(const std::string& locale) const
{
    if (!supportedLocale(locale) || !assetsInstalled()) {
        return std::nullopt;
    }
    return audio::AudioFormat(audio::CommonFormat::pcmFormatInt16, sampleRate, 1, true);
}

std::unique_ptr<SpeechRecognitionSession> SystemSpeechRecognizer::makeSession(
    const std::string& locale, ResultHandler onResult)
{
    // Missing files throw assetsNotInstalled before any decoder exists. Files that are present but
    // unusable throw modelLoadFailed from the session's constructor.
    installAssets(locale);
    return std::make_unique<PocketsphinxSession>(modelDirectory_, std::move(onResult));
}

} // namespace Platform::speech
