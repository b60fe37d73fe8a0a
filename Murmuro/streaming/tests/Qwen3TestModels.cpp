/*
 * Builds small Qwen3 ASR fixtures for tests: an embedding file where only some rows hold data, an
 * encoder and a stateful decoder written as script models, a fixed vocabulary and a synthetic mel
 * matrix. Function-local statics create the embedding file, the weights read from it and the two
 * loaded models on first use, then hand the same objects to every later caller. The file's holder
 * deletes it at process exit. Qwen3TokenScript wraps a ScriptedModel whose callback records each
 * call under a mutex and answers one-hot logits for its next scripted token. qwen3ErrorOf and
 * qwen3HotToken are helpers for assertions.
 */
#include "Murmuro/streaming/tests/Qwen3TestModels.h"

#include "Murmuro/streaming/Qwen3AsrConfig.h"
#include "Platform/ml/MultiArray.h"
#include "Platform/ml/testing/ScriptModelWriter.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>

namespace Murmuro::testing {

namespace {

using Platform::ml::FeatureMap;
using Platform::ml::FeatureValue;
using Platform::ml::MultiArray;

// Ids whose embedding rows hold data: a fixed list of prompt ids, the English instruction ids and
// decoderTokens(). The std::set drops duplicates and sorts the ids, so the file writer visits each
// row once, in ascending offset order.
const std::set<std::int64_t>& qwen3RowsWritten()
{
    // The lambda runs once, on the first call. Later calls return the same set.
    static const std::set<std::int64_t> rows = [] {
        std::set<std::int64_t> ids { 151644, 8948, 198, 151645, 872, 151669, 151676, 151670, 77091 };
        const auto& english = Qwen3AsrConfig::instructionTokens(Qwen3AsrConfig::Language::english);
        ids.insert(english.begin(), english.end());
        const auto& tokens = Qwen3TestModels::decoderTokens();
        ids.insert(tokens.begin(), tokens.end());
        return ids;
    }();
    return rows;
}

// pwrite writes at an explicit offset, so rows can go out in any order without seeking. A short
// write is treated as a failure, just like a return of -1.
void qwen3WriteAll(int descriptor, const void* bytes, std::size_t count, off_t offset)
{
    if (::pwrite(descriptor, bytes, count, offset) != static_cast<ssize_t>(count)) {
        throw std::system_error(errno, std::generic_category(), "pwrite");
    }
}

// The process id in the name keeps test processes that run at the same time from using the same
// scratch path.
std::filesystem::path qwen3ScratchPath(const std::string& name)
{
    return std::filesystem::temp_directory_path() / ("qwen3-test-" + std::to_string(::getpid()) + "-" + name);
}

// Pads the 100 frames with 4 zeros to get 104 = 13·8. Each 8-frame group is averaged into 13 means
// per band. Transposing and repeating 8 times along the width gives 128·8 = 1024 values per
// vector.
const char* const kQwen3EncoderSource = R"(
def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    mel = inputs["mel_input"].reshape([128, 100])
    padded = torch.cat([mel, torch.zeros([128, 4])], 1)
    means = padded.reshape([128, 13, 8]).mean(2)
    vectors = means.transpose(0, 1).repeat([1, 8])
    return {"audio_features": vectors.reshape([1, 13, 1024])}
)";

// The state holds 512 positions per cache tensor plus a length. Each call writes positions [start,
// end) and advances the length to end. The mask is turned into weights with exp, so a mask value
// of 0 gives weight 1. The score picks a table entry by floor(|score|·1000) mod the table size.
// For example, score -0.0123 gives 12.3, then 12, then 12 mod 16 = 12, which is table[12] = token
// 0.
const char* const kQwen3DecoderSource = R"(
def make_state(self) -> Dict[str, Tensor]:
    return {"first": torch.zeros([512], dtype=7), "second": torch.zeros([512], dtype=7), "length": torch.zeros([1], dtype=7)}

def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    hidden = inputs["hidden_states"][0].double()
    cos = inputs["position_cos"][0].double()
    sin = inputs["position_sin"][0].double()
    weights = torch.exp(inputs["attention_mask"][0, 0].double())
    first = inputs["state:first"].clone()
    second = inputs["state:second"].clone()
    start = int(inputs["state:length"][0].item())
    count = hidden.size(0)
    end = start + count
    x = hidden[:, 0] + 0.5 * hidden[:, 1] - 0.25 * hidden[:, 2] + 0.125 * hidden[:, 3]
    first[start:end] = x + 3.0 * cos[:, 1] + 5.0 * sin[:, 1] + 7.0 * sin[:, 100]
    mixed = torch.matmul(weights, first[0:end])
    second[start:end] = 0.75 * mixed + 2.0 * x + cos[:, 5]
    score = torch.dot(weights[count - 1], second[0:end])
    index = int(torch.remainder(torch.floor(torch.abs(score) * 1000.0), float(self.table.size(0))).item())
    logits = torch.zeros([1, 1, 151936])
    logits[0, 0, int(self.table[index].item())] = 1.0
    return {"logits": logits, "state:first": first, "state:second": second,
        "state:length": torch.zeros([1], dtype=7) + float(end)}
)";

// Writes the compiled folder into scratch, loads it CPU-only and deletes the folder right after
// loading. Callers keep the result in statics, so this runs at most once per model per process.
std::shared_ptr<const Platform::ml::Model> qwen3LoadOnce(
    const std::string& name, void (*write)(const std::filesystem::path&))
{
    const std::filesystem::path folder = qwen3ScratchPath(name + ".mlmodelc");
    write(folder);
    Platform::ml::ModelConfiguration configuration;
    configuration.computeUnits = Platform::ml::ComputeUnits::cpuOnly;
    auto model = Platform::ml::Model::load(folder, configuration);
    std::filesystem::remove_all(folder);
    return model;
}

} // namespace

// The order matters: the generated decoder's table stores these ids in this order, and its score
// indexes them by position.
const std::vector<std::int32_t>& Qwen3TestModels::decoderTokens()
{
    static const std::vector<std::int32_t> tokens { 9707, 1879, 11, 13, 1096, 374, 264, 1273, 315, 279, 4128, 30, 0, 40,
        2776, 1052 };
    return tokens;
}

// Ids past the sixteen decoder tokens never come from the generated decoder, because its table
// holds only decoderTokens(). They give text for ids that scripted decoders may answer.
Qwen3AsrModels::Vocabulary Qwen3TestModels::vocabulary()
{
    return {
        { 9707, "Hello" },
        { 1879, "Ġworld" },
        { 11, "," },
        { 13, "." },
        { 1096, "Ġthis" },
        { 374, "Ġis" },
        { 264, "Ġa" },
        { 1273, "Ġtest" },
        { 315, "Ġof" },
        { 279, "Ġthe" },
        { 4128, "Ġmodel" },
        { 30, "?" },
        { 0, "!" },
        { 40, "I" },
        { 2776, "Ġam" },
        { 1052, "Ġhere" },
        // 你 is E4 BD A0, which the byte table writes ä ½ ł.
        { 100000, "ä½ł" },
        { 100001, "ä½" },
        { 100002, "Ċ" },
        { 151704, "<asr_text>" },
        { 151643, "<|endoftext|>" },
    };
}

// Returns 0 wherever the file stays zero: every index from 4 on, and every id that has no row
// written. Otherwise, (id·(7 + 6·index)) % 29 + 1 lies in 1..29, so the value lies in
// -0.9375..0.8125 in steps of 1/16, which half precision represents exactly. For example, id 13,
// index 0: 91 % 29 = 4, plus 1 is 5, and 5/16 - 1 = -0.6875.
float Qwen3TestModels::embeddingValue(std::int64_t id, std::int64_t index)
{
    if (index >= 4 || qwen3RowsWritten().count(id) == 0) {
        return 0.0f;
    }
    return static_cast<float>((id * (7 + 6 * index)) % 29 + 1) / 16.0f - 1.0f;
}

void Qwen3TestModels::writeEmbeddingFile(
    const std::filesystem::path& file, std::int64_t length, std::uint32_t vocabSize, std::uint32_t hiddenSize)
{
    const int descriptor = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (descriptor < 0) {
        throw std::system_error(errno, std::generic_category(), "open " + file.string());
    }
    // Any failure below closes the descriptor before rethrowing.
    try {
        // Sets the size without writing any data. Ranges that are never written read back as
        // zeros, so only the header and the rows below take real writes.
        if (::ftruncate(descriptor, static_cast<off_t>(length)) != 0) {
            throw std::system_error(errno, std::generic_category(), "ftruncate");
        }
        // Both header words are stored least significant byte first, whatever the host's byte
        // order.
        const std::uint8_t header[8] = { std::uint8_t(vocabSize), std::uint8_t(vocabSize >> 8),
            std::uint8_t(vocabSize >> 16), std::uint8_t(vocabSize >> 24), std::uint8_t(hiddenSize),
            std::uint8_t(hiddenSize >> 8), std::uint8_t(hiddenSize >> 16), std::uint8_t(hiddenSize >> 24) };
        // A file shorter than 8 bytes gets only the header bytes that fit.
        qwen3WriteAll(descriptor, header, std::min<std::size_t>(8, static_cast<std::size_t>(length)), 0);
        for (const std::int64_t id : qwen3RowsWritten()) {
            // Each row is 1024 two-byte halves, whatever hiddenSize says. For example, row 13
            // starts at headerSize + 13·2048.
            const off_t offset = static_cast<off_t>(EmbeddingWeights::headerSize + id * 1024 * 2);
            // Skips any row whose first four halves would reach past the end. A shortened file
            // therefore keeps only the rows that fit completely.
            if (offset + 8 > length) {
                continue;
            }
            std::uint8_t row[8];
            // Only the first four values are written, each stored low byte first. The rest of the
            // row stays zero from ftruncate.
            for (int k = 0; k < 4; ++k) {
                const std::uint16_t half = Platform::ml::floatToHalf(embeddingValue(id, k));
                row[2 * k] = static_cast<std::uint8_t>(half);
                row[2 * k + 1] = static_cast<std::uint8_t>(half >> 8);
            }
            qwen3WriteAll(descriptor, row, sizeof row, offset);
        }
    } catch (...) {
        ::close(descriptor);
        throw;
    }
    ::close(descriptor);
}

// The constructor writes the file at the default full size and header. The destructor uses the
// error_code overload of remove so it cannot throw during static destruction.
const std::filesystem::path& Qwen3TestModels::sharedEmbeddingFile()
{
    struct SharedFile {
        SharedFile()
            : path(qwen3ScratchPath("qwen3_asr_embeddings.bin"))
        {
            writeEmbeddingFile(path);
        }
        ~SharedFile()
        {
            std::error_code ignored;
            std::filesystem::remove(path, ignored);
        }
        std::filesystem::path path;
    };
    static const SharedFile file;
    return file.path;
}

std::shared_ptr<const EmbeddingWeights> Qwen3TestModels::sharedEmbeddingWeights()
{
    // Reads the file once, on the first call. Every caller then shares the same weights object.
    static const auto weights = std::make_shared<const EmbeddingWeights>(sharedEmbeddingFile());
    return weights;
}

void Qwen3TestModels::writeEncoder(const std::filesystem::path& compiledModelFolder)
{
    Platform::ml::ScriptModelWriter::write(compiledModelFolder, kQwen3EncoderSource);
}

void Qwen3TestModels::writeDecoder(const std::filesystem::path& compiledModelFolder)
{
    // The ids are converted to float in order and passed as the "table" tensor of shape {16}. This
    // is the self.table the decoder script indexes.
    std::vector<float> table(decoderTokens().begin(), decoderTokens().end());
    const auto count = static_cast<std::int64_t>(table.size());
    Platform::ml::ScriptModelWriter::write(
        compiledModelFolder, kQwen3DecoderSource, { { "table", { { count }, table } } });
}

std::shared_ptr<const Platform::ml::Model> Qwen3TestModels::encoder()
{
    // Written and loaded on the first call only; later calls share the same model.
    static const auto model = qwen3LoadOnce("encoder", &writeEncoder);
    return model;
}

std::shared_ptr<const Platform::ml::Model> Qwen3TestModels::decoder()
{
    static const auto model = qwen3LoadOnce("decoder", &writeDecoder);
    return model;
}

// The decoder is supplied by the caller, for example decoder() or a Qwen3TokenScript model.
// Everything else is shared.
Qwen3AsrModels Qwen3TestModels::models(std::shared_ptr<const Platform::ml::Model> decoder)
{
    return { encoder(), std::move(decoder), sharedEmbeddingWeights(), vocabulary() };
}

// Rows are bands and columns are frames. For example, band 0, frame 10 is 0.0078125 + 0.01 =
// 0.0178125.
std::vector<std::vector<float>> Qwen3TestModels::mel(std::int64_t frames)
{
    std::vector<std::vector<float>> rows(128, std::vector<float>(static_cast<std::size_t>(frames)));
    for (std::size_t band = 0; band < rows.size(); ++band) {
        for (std::size_t t = 0; t < rows[band].size(); ++t) {
            rows[band][t] = static_cast<float>(band + 1) / 128.0f + static_cast<float>(t) / 1000.0f;
        }
    }
    return rows;
}

Qwen3TokenScript::Qwen3TokenScript(std::vector<std::int32_t> tokens, std::int32_t tiedAbove)
    : tokens_(std::move(tokens))
    , tiedAbove_(tiedAbove)
{
}

// The callback captures this, so the script must outlive the returned model. Each fresh state
// starts its "calls" counter at 0.
std::shared_ptr<ScriptedModel> Qwen3TokenScript::model()
{
    return std::make_shared<ScriptedModel>([this](const Platform::ml::FeatureProvider& input,
                                               ScriptedModel::State& state) { return answer(input, state); },
        std::map<std::string, std::vector<float>> { { "calls", { 0.0f } } });
}

std::vector<Qwen3TokenScript::Call> Qwen3TokenScript::calls() const
{
    // Returns a copy taken under the lock, so the test can read it while calls are still arriving.
    const std::lock_guard lock(mutex_);
    return calls_;
}

FeatureMap Qwen3TokenScript::answer(const Platform::ml::FeatureProvider& input, ScriptedModel::State& state)
{
    const std::lock_guard lock(mutex_);
    const MultiArray hidden = input.featureValue("hidden_states")->multiArrayValue();
    const MultiArray mask = input.featureValue("attention_mask")->multiArrayValue();
    Call call;
    // Dimension 1 of hidden_states is the number of rows in this call. The row reads below assume
    // each row is 1024 values wide.
    call.length = hidden.shape().at(1);
    call.maskShape = mask.shape();
    call.mask = mask.leadingFloats(mask.count());
    const MultiArray cos = input.featureValue("position_cos")->multiArrayValue();
    const MultiArray sin = input.featureValue("position_sin")->multiArrayValue();
    call.rotary
        = { static_cast<float>(cos.value(0)), static_cast<float>(cos.value(64)), static_cast<float>(sin.value(1)) };
    for (std::int64_t row = 0; row < call.length; ++row) {
        std::vector<float> values;
        for (std::int64_t k = 0; k < 4; ++k) {
            values.push_back(static_cast<float>(hidden.value(row * 1024 + k)));
        }
        call.hidden.push_back(values);
    }
    // The counter is kept in the model state rather than in the script. A new state therefore
    // restarts at 0, while a state carried across calls keeps counting.
    float& seen = state.entries.at("calls").at(0);
    call.callInState = static_cast<int>(seen);
    seen += 1.0f;
    calls_.push_back(call);

    // The index stops at the last token. For example, tokens {5, 6} give 5, 6, 6, 6 on calls 0, 1,
    // 2, 3. With no tokens, at() throws std::out_of_range.
    const std::int32_t token
        = tokens_.at(std::min<std::size_t>(static_cast<std::size_t>(call.callInState), tokens_.size() - 1));
    MultiArray logits({ 1, 1, Qwen3AsrConfig::vocabSize }, Platform::ml::DataType::float32);
    logits.setValue(token, 1.0);
    // The second index gets the same score, which creates a tie. qwen3HotToken resolves ties to
    // the lower index.
    if (tiedAbove_ != 0) {
        logits.setValue(token + tiedAbove_, 1.0);
    }
    return { { "logits", FeatureValue::withMultiArray(logits) } };
}

// Exceptions of any other type propagate out. The fallback return only exists so a value comes
// back after the failure is recorded.
Qwen3AsrError qwen3ErrorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Qwen3AsrError& error) {
        return error;
    }
    ADD_FAILURE() << "no Qwen3AsrError was thrown";
    return Qwen3AsrError::invalidVocabulary();
}

std::int32_t qwen3HotToken(const MultiArray& logits)
{
    const std::vector<float> values = logits.leadingFloats(Qwen3AsrConfig::vocabSize);
    // std::max_element returns the first of equal maxima, so a tie resolves to the lowest id.
    return static_cast<std::int32_t>(std::max_element(values.begin(), values.end()) - values.begin());
}

} // namespace Murmuro::testing
