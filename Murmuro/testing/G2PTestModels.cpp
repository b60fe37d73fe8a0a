/*
 * Writes small TorchScript models into model folders for the grapheme-to-phoneme tests. Each
 * writer passes a script to ScriptModelWriter::write: the copy decoders have their placeholders
 * filled by substituted, and the score-row decoders get a "rows" weight built by rowsTensor. The
 * encoders pass the input ids through as hidden states, and the copy decoders rebuild their
 * answers from those, so a test can predict every emitted id. The score-row decoders replay fixed
 * logits rows chosen by the decoder length, and oneHotRows builds such rows from a list of ids.
 * Every decoder puts a nonzero score only in the row for the newest decoder position.
 */
#include "Murmuro/testing/G2PTestModels.h"

#include "Platform/ml/testing/ScriptModelWriter.h"

#include <string>

namespace Murmuro::testing {

namespace {

using Platform::ml::ScriptModelWriter;

// Reshaping to [1, L, 1] lets a decoder read input id k as hidden[0, k, 0].
const char* const kEnglishEncoderSource = R"(
def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    ids = inputs["input_ids"].float()
    return {"encoder_hidden_states": ids.reshape([1, ids.size(1), 1])}
)";

// BOS and EOS are replaced by the ids.
const char* const kEnglishCopyDecoderSource = R"(
def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    ids = inputs["decoder_input_ids"].long()
    n = ids.size(1)
    hidden = inputs["encoder_hidden_states"]
    target = EOS
    if n <= hidden.size(1):
        target = int(hidden[0, n - 1, 0].item()) + 10
    for k in range(1, n):
        if int(ids[0, k].item()) != int(hidden[0, k - 1, 0].item()) + 10:
            target = 96
    if int(ids[0, 0].item()) != BOS:
        target = 97
    mask = torch.triu(torch.full([n, n], -10000.0), 1).reshape([1, n, n])
    if not torch.equal(inputs["causal_mask"].float(), mask):
        target = 98
    positions = torch.arange(2, n + 2).reshape([1, n])
    if not torch.equal(inputs["position_ids"].long(), positions):
        target = 99
    logits = torch.zeros([1, n, 128])
    logits[0, n - 1, target] = 1.0
    return {"logits": logits}
)";

// Masked positions come out as 0.
const char* const kMultilingualEncoderSource = R"(
def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    ids = inputs["input_ids"].float() * inputs["attention_mask"].float()
    return {"last_hidden_state": ids.reshape([1, ids.size(1), 1])}
)";

// SKIP is replaced by the number of input ids to skip.
const char* const kMultilingualCopyDecoderSource = R"(
def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    ids = inputs["decoder_input_ids"].long()
    n = ids.size(1)
    hidden = inputs["encoder_hidden_states"]
    position = SKIP + n - 1
    target = 1
    if position < hidden.size(1):
        target = int(hidden[0, position, 0].item())
    if int(ids[0, 0].item()) != 0:
        target = 2
    if not torch.equal(inputs["encoder_attention_mask"].float(), torch.ones([1, hidden.size(1)])):
        target = 2
    logits = torch.zeros([1, n, 260])
    logits[0, n - 1, target] = 1.0
    return {"logits": logits}
)";

// The row is picked by decoder length. With three rows and n = 5 decoder ids, min(4, 2) picks row
// 2, so the last row repeats for every longer step. The row width sets the vocabulary size.
const char* const kScoreRowsDecoderSource = R"(
def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    n = inputs["decoder_input_ids"].size(1)
    row = self.rows[min(n - 1, self.rows.size(0) - 1)]
    logits = torch.zeros([1, n, self.rows.size(1)])
    logits[0, n - 1] = row
    return {"logits": logits}
)";

// Picks the row the same way but returns only [1, 1, V], with no rows for earlier positions.
const char* const kLastRowOnlyDecoderSource = R"(
def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    n = inputs["decoder_input_ids"].size(1)
    row = self.rows[min(n - 1, self.rows.size(0) - 1)]
    return {"logits": row.reshape([1, 1, self.rows.size(1)])}
)";

const char* const kWithoutExpectedOutputSource = R"(
def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    return {"unrelated": torch.zeros([1, 1, 1])}
)";

// Indexing an input that is never supplied makes each prediction fail at run time.
const char* const kFailingSource = R"(
def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    return {"logits": inputs["no_such_input"]}
)";

// Replaces every occurrence, searching again from the start after each replacement; a decimal
// number can never contain a letter placeholder, so the loop ends. For example, "EOS" with 2 turns
// "target = EOS" into "target = 2".
std::string substituted(std::string source, const std::string& placeholder, int value)
{
    for (auto at = source.find(placeholder); at != std::string::npos; at = source.find(placeholder))
        source.replace(at, placeholder.size(), std::to_string(value));
    return source;
}

// Flattens the rows in row order into one [rows, width] tensor, taking the width from the first
// row; no rows give shape [0, 0]. For example, {{1,0},{0,1}} gives shape [2, 2] and values
// 1,0,0,1.
ScriptModelWriter::FloatTensor rowsTensor(const G2PTestModels::ScoreRows& rows)
{
    ScriptModelWriter::FloatTensor tensor;
    const auto width = static_cast<std::int64_t>(rows.empty() ? 0 : rows.front().size());
    tensor.shape = { static_cast<std::int64_t>(rows.size()), width };
    for (const auto& row : rows)
        tensor.values.insert(tensor.values.end(), row.begin(), row.end());
    return tensor;
}

} // namespace

void G2PTestModels::writeEnglishEncoder(const std::filesystem::path& modelFolder)
{
    ScriptModelWriter::write(modelFolder, kEnglishEncoderSource);
}

void G2PTestModels::writeEnglishCopyDecoder(const std::filesystem::path& modelFolder, int bosId, int eosId)
{
    // Trace with encoder ids [3, 4] and bosId 0: decoder ids [0] give 13, [0, 13] give 14, and [0,
    // 13, 14] run past the two encoder positions and give eosId. Each check overrides the ones
    // before it. A wrong fed-back id gives 96. A wrong start id gives 97. A causal mask other than
    // -10000 above the diagonal gives 98. Position ids other than 2 … n + 1 give 99.
    ScriptModelWriter::write(
        modelFolder, substituted(substituted(kEnglishCopyDecoderSource, "BOS", bosId), "EOS", eosId));
}

void G2PTestModels::writeMultilingualEncoder(const std::filesystem::path& modelFolder)
{
    ScriptModelWriter::write(modelFolder, kMultilingualEncoderSource);
}

void G2PTestModels::writeMultilingualCopyDecoder(const std::filesystem::path& modelFolder, int skipIds)
{
    // Trace with skipIds 1 and encoder ids [0, 65, 66] under an all-ones mask: decoder ids [0]
    // read position 1 and give 65, [0, 65] give 66, and [0, 65, 66] reach position 3, past the
    // end, and give 1. Only the first fed-back id is checked.
    ScriptModelWriter::write(modelFolder, substituted(kMultilingualCopyDecoderSource, "SKIP", skipIds));
}

void G2PTestModels::writeScoreRowsDecoder(const std::filesystem::path& modelFolder, const ScoreRows& rows)
{
    // The rows become the model's "rows" weight, which the script reads as self.rows.
    ScriptModelWriter::write(modelFolder, kScoreRowsDecoderSource, { { "rows", rowsTensor(rows) } });
}

void G2PTestModels::writeLastRowOnlyDecoder(const std::filesystem::path& modelFolder, const ScoreRows& rows)
{
    ScriptModelWriter::write(modelFolder, kLastRowOnlyDecoderSource, { { "rows", rowsTensor(rows) } });
}

void G2PTestModels::writeModelWithoutExpectedOutput(const std::filesystem::path& modelFolder)
{
    ScriptModelWriter::write(modelFolder, kWithoutExpectedOutputSource);
}

void G2PTestModels::writeFailingModel(const std::filesystem::path& modelFolder)
{
    ScriptModelWriter::write(modelFolder, kFailingSource);
}

G2PTestModels::ScoreRows G2PTestModels::oneHotRows(const std::vector<int>& ids, int vocabularySize)
{
    ScoreRows rows;
    for (const int id : ids) {
        std::vector<float> row(static_cast<std::size_t>(vocabularySize), 0.0f);
        // at() throws std::out_of_range for an id outside [0, vocabularySize). For example, ids
        // [2, 0] with size 3 give {0,0,1} and {1,0,0}.
        row.at(static_cast<std::size_t>(id)) = 1.0f;
        rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace Murmuro::testing
