// The time from a practice speak request to the first audio buffer reaching
// the output, when the system voice speaks (no Kokoro model, as on every
// machine until one is installed): flite makes the whole utterance in
// memory on the speech executor, the slow rate is stretched there, and the
// player starts. Through Qt TextToSpeech's streaming flite voice the same
// request took 0.27-0.40 s to its first sound. The output here is a null
// one, so the figure is the voice's own, without the sound server's buffer.

#include "RunOnGuiThread.h"
#include "Corvale/practice-speech/SpeechPlaybackService.h"
#include "Platform/qt/FliteSystemSpeech.h"
#include "Platform/qt/NullAudioOutput.h"
#include "Platform/qt/WaitFor.h"

#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>

namespace {

using namespace std::chrono_literals;

const QString sentence = QStringLiteral("Could you walk me through the timeline?");

std::unique_ptr<Platform::qt::AudioOutput> nullOutput()
{
    return std::make_unique<Platform::qt::NullAudioOutput>(Platform::qt::NullAudioOutput::Ending::onRequest);
}

// The voice alone, at the practice rates' values (0.48 normal, 0.34 slow).
void BM_SystemVoiceFirstAudio(benchmark::State& state)
{
    const float rate = state.range(0) == 0 ? 0.48f : 0.34f;
    Platform::qt::Executor speech(QStringLiteral("bench-speech"), 1);
    Platform::qt::FliteSystemSpeech voice(speech, nullOutput);
    for (auto _ : state) {
        benchmark::DoNotOptimize(Platform::qt::waitFor(voice.speak(sentence, std::nullopt, rate), 10s));
        state.PauseTiming();
        voice.stopSpeaking();
        state.ResumeTiming();
    }
    state.SetLabel(std::string(rate == 0.48f ? "normal rate" : "slow rate") + "; Qt TextToSpeech: 0.27-0.40 s");
}

// The whole practice request: the service tries Kokoro, whose preparation
// fails for want of the model, and falls back to the system voice.
void BM_PracticeRequestFirstAudioWithoutKokoro(benchmark::State& state)
{
    Platform::qt::Executor engine(QStringLiteral("bench-engine"), 1);
    Platform::qt::Executor speech(QStringLiteral("bench-speech"), 1);
    Platform::qt::FliteSystemSpeech voice(speech, nullOutput);
    auto noModel
        = [](const std::string&, const Platform::CancellationToken&) -> Corvale::KokoroSpeechWorker::Synthesizer {
        throw std::runtime_error("Model kokoro_21_15s.mlmodelc not found");
    };
    Corvale::SpeechPlaybackService service(
        std::make_shared<Corvale::KokoroSpeechWorker>(engine, noModel),
        [](const QByteArray& wav) { return std::make_unique<Platform::qt::AudioPlayer>(wav, nullOutput()); }, voice);
    for (auto _ : state) {
        benchmark::DoNotOptimize(Platform::qt::waitFor(
            service.speak(sentence, QStringLiteral("af_heart"), Corvale::PracticeSpeechRate::normal), 10s));
        state.PauseTiming();
        service.stop();
        state.ResumeTiming();
    }
    state.SetLabel("Qt TextToSpeech: 0.27-0.40 s");
}

} // namespace

BENCHMARK(BM_SystemVoiceFirstAudio)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PracticeRequestFirstAudioWithoutKokoro)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return Corvale::bench::runOnGuiThread(argc, argv);
}
