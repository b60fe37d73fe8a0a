/*
 * Replaces the models' aten::linear calls with an operator registered here that runs fp32 CPU
 * products as tiles of output columns on one shared TilePool. routeLinearLayers rewrites each
 * graph function's nodes, nested blocks included, and must run before the module does. At each
 * call, linear() sends anything tileable() refuses to at::linear. Otherwise tileColumns picks a
 * tile width, and each tile fills its own slice of the output's columns: it copies in the bias,
 * then has cblas_sgemm add the product onto it.
 */
#include "Platform/ml/TiledLinear.h"

#include "Platform/ml/ModelRuntime.h"
#include "Platform/ml/TilePool.h"

#include <ATen/ATen.h>
#include <cblas.h>
#include <torch/csrc/jit/api/function_impl.h>
#include <torch/csrc/jit/api/module.h>
#include <torch/csrc/jit/ir/ir.h>
#include <torch/library.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace Platform::ml {

namespace {

// Below this many multiply-adds (about 30 µs on one core) waking helpers
// costs more than they save.
constexpr int64_t kSmallestSharedProduct = int64_t { 1 } << 22;
// Narrower tiles repack the whole input for little work each.
constexpr int64_t kNarrowestTile = 64;
// Two tiles per thread, so a thread that falls behind leaves its second.
constexpr int64_t kTilesPerThread = 2;
// Tile widths stay a multiple of the widest vector kernel's columns.
constexpr int64_t kColumnMultiple = 16;

// Tiles only what the sgemm path can take: float, CPU and strided tensors that no gradient tracks,
// a matrix weight whose depth matches the input's last dimension, nothing empty, and a bias that
// is absent, undefined or one value per output column.
bool tileable(const at::Tensor& input, const at::Tensor& weight, const c10::optional<at::Tensor>& bias)
{
    const auto plainFloat = [](const at::Tensor& tensor) {
        return tensor.scalar_type() == at::kFloat && tensor.device().is_cpu() && tensor.layout() == at::kStrided
            && !(at::GradMode::is_enabled() && tensor.requires_grad());
    };
    if (!plainFloat(input) || !plainFloat(weight) || input.dim() < 1 || weight.dim() != 2
        || input.size(-1) != weight.size(1) || input.numel() == 0 || weight.numel() == 0) {
        return false;
    }
    // The matrix library counts rows and columns in an int.
    constexpr int64_t largest = std::numeric_limits<int>::max();
    // Rows are the input's leading dimensions flattened: an input of 8 × 100 × 512 gives 800 rows,
    // and each count must fit the int that cblas_sgemm takes.
    if (input.numel() / input.size(-1) > largest || weight.size(0) > largest || weight.size(1) > largest) {
        return false;
    }
    return !bias || !bias->defined() || (plainFloat(*bias) && bias->dim() == 1 && bias->size(0) == weight.size(0));
}

// Never destroyed: a prediction may still be running on another thread
// while the process exits.
TilePool& pool()
{
    // Sized once, on the first tiled product, at one fewer than ModelRuntime::threadCount().
    static TilePool* const shared = new TilePool(ModelRuntime::threadCount() - 1);
    return *shared;
}

// output[rows × columns] = input[rows × depth] · weight[columns × depth]ᵀ + bias
at::Tensor linear(const at::Tensor& input, const at::Tensor& weight, const c10::optional<at::Tensor>& bias)
{
    if (!tileable(input, weight, bias)) {
        return at::linear(input, weight, bias);
    }
    // Contiguous copies where needed, so that the row strides of depth and columns used below
    // hold.
    const at::Tensor x = input.contiguous();
    const at::Tensor w = weight.contiguous();
    const at::Tensor b = bias && bias->defined() ? bias->contiguous() : at::Tensor();
    const int64_t depth = w.size(1);
    const int64_t columns = w.size(0);
    const int64_t rows = x.numel() / depth;
    // The output keeps the input's leading dimensions: 2 × 50 × 512 by a 1024 × 512 weight gives 2
    // × 50 × 1024.
    std::vector<int64_t> outputSizes = x.sizes().vec();
    outputSizes.back() = columns;
    at::Tensor output = at::empty(outputSizes, x.options());

    const int threads = ModelRuntime::tileThreads();
    const int64_t width = TiledLinear::tileColumns(rows, columns, depth, threads);
    // Rounded up: 1,000 columns in tiles of 64 gives 16 tiles, the last 40 wide.
    const int tiles = static_cast<int>((columns + width - 1) / width);
    const float* xData = x.data_ptr<float>();
    const float* wData = w.data_ptr<float>();
    const float* bData = b.defined() ? b.data_ptr<float>() : nullptr;
    float* outData = output.data_ptr<float>();
    pool().run(tiles, threads, [&](int tile) {
        const int64_t first = tile * width;
        const int64_t count = std::min(width, columns - first);
        // With a bias, each row of the tile's columns starts as the bias and sgemm adds onto it
        // (beta 1). Without one, beta 0 ignores what at::empty left there.
        if (bData) {
            for (int64_t row = 0; row < rows; ++row) {
                std::memcpy(outData + row * columns + first, bData + first, count * sizeof(float));
            }
        }
        // The tile's weights are rows first to first + count, each depth long, transposed. ldc of
        // columns lets the tile write into its own columns of the full output, so no two tiles
        // write the same element.
        cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, rows, count, depth, 1.0f, xData, depth,
            wData + first * depth, depth, bData ? 1.0f : 0.0f, outData + first, columns);
    });
    return output;
}

const c10::Symbol& tiledLinearSymbol()
{
    // Must match the operator name that TORCH_LIBRARY(corvale) defines below.
    static const c10::Symbol symbol = c10::Symbol::fromQualString("corvale::linear");
    return symbol;
}

void routeBlock(torch::jit::Block* block)
{
    // The iterator moves on before the node can be destroyed, so the loop never reads a freed
    // node.
    for (auto it = block->nodes().begin(); it != block->nodes().end();) {
        torch::jit::Node* node = *it;
        ++it;
        for (torch::jit::Block* inner : node->blocks()) {
            routeBlock(inner);
        }
        // Only the three-input form matches the registered schema (input, weight, optional bias).
        if (node->kind() != at::aten::linear || node->inputs().size() != 3) {
            continue;
        }
        // The new node takes the old one's inputs, place, output type and metadata, then its uses,
        // before the old one is destroyed.
        torch::jit::Node* tiled = node->owningGraph()->create(tiledLinearSymbol(), node->inputs(), 1);
        tiled->insertBefore(node);
        tiled->output()->copyMetadata(node->output());
        tiled->copyMetadata(node);
        node->output()->replaceAllUsesWith(tiled->output());
        node->destroy();
    }
}

} // namespace

TORCH_LIBRARY(corvale, library)
{
    library.def("linear(Tensor input, Tensor weight, Tensor? bias) -> Tensor", &linear);
}

void TiledLinear::routeLinearLayers(torch::jit::Module& module)
{
    // Each graph function of the module's compilation unit is rewritten, not only forward, so
    // methods that forward calls are routed too.
    for (torch::jit::Function* function : module._ivalue()->compilation_unit()->get_functions()) {
        if (function->isGraphFunction()) {
            routeBlock(torch::jit::toGraphFunction(*function).graph()->block());
        }
    }
}

// Example: 100 rows, 1,024 columns, depth 512, 4 threads. 52,428,800 multiply-adds is at least
// 2²², so tiles = clamp(1024 / 64 = 16, 1, 8) = 8, a width of 128, already a multiple of 16. With
// 100 columns there is one tile, and min() keeps the width at 100 rather than 112.
int64_t TiledLinear::tileColumns(int64_t rows, int64_t columns, int64_t depth, int threads)
{
    if (threads <= 1 || rows * columns * depth < kSmallestSharedProduct) {
        return columns;
    }
    const int64_t tiles = std::clamp<int64_t>(columns / kNarrowestTile, 1, kTilesPerThread * threads);
    const int64_t width = (columns + tiles - 1) / tiles;
    return std::min(columns, (width + kColumnMultiple - 1) / kColumnMultiple * kColumnMultiple);
}

} // namespace Platform::ml
