// Trains a SentencePiece unigram model and reports its pieces and the ids it
// gives some texts, for the CTC tokenizer's tests. A separate program
// because libsentencepiece's protobuf clashes with libtorch's in one
// process.
//
// Usage: sentencepiece_fixture <corpus> <model prefix> <vocab size> <texts>
// Writes "<model prefix>.pieces" (piece TAB score TAB 1 for a control or
// unknown piece, else 0; one line per id) and "<model prefix>.ids" (the ids
// of each line of <texts>, separated by spaces).

#include <sentencepiece_processor.h>
#include <sentencepiece_trainer.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::cerr << "usage: sentencepiece_fixture <corpus> <model prefix> <vocab size> <texts>\n";
        return 2;
    }
    const std::string prefix = argv[2];
    const auto trained = sentencepiece::SentencePieceTrainer::Train(std::string("--input=") + argv[1]
        + " --model_prefix=" + prefix + " --vocab_size=" + argv[3]
        + " --model_type=unigram --normalization_rule_name=identity --character_coverage=1.0"
          " --hard_vocab_limit=false --minloglevel=2");
    sentencepiece::SentencePieceProcessor processor;
    if (!trained.ok() || !processor.Load(prefix + ".model").ok()) {
        std::cerr << "training failed: " << trained.ToString() << "\n";
        return 1;
    }
    std::ofstream pieces(prefix + ".pieces");
    for (int id = 0; id < processor.GetPieceSize(); ++id) {
        char score[32];
        std::snprintf(score, sizeof score, "%.9g", static_cast<double>(processor.GetScore(id)));
        pieces << processor.IdToPiece(id) << '\t' << score << '\t'
               << (processor.IsControl(id) || processor.IsUnknown(id) ? 1 : 0) << '\n';
    }
    std::ifstream texts(argv[4]);
    std::ofstream ids(prefix + ".ids");
    for (std::string line; std::getline(texts, line);) {
        std::vector<int> encoded;
        processor.Encode(line, &encoded);
        for (std::size_t index = 0; index < encoded.size(); ++index) {
            ids << (index == 0 ? "" : " ") << encoded[index];
        }
        ids << '\n';
    }
    return pieces && ids ? 0 : 1;
}
