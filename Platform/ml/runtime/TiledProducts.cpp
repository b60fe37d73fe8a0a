#include "Platform/ml/runtime/TiledProducts.h"

#include "Platform/ml/runtime/ComputeThreads.h"
#include "Platform/ml/runtime/OperatorRouting.h"
#include "Platform/ml/runtime/TilePool.h"

#include <ATen/ATen.h>
#include <cblas.h>
#include <torch/csrc/jit/ir/ir.h>
#include <torch/library.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace Platform::ml {

namespace {

// Below this many multiply-adds (about 30 µs on one core) waking helpers
// costs more than they save.
constexpr int64_t kSmallestSharedProduct = int64_t { 1 } << 22;
// Narrower tiles repack the whole input for little work each.
constexpr int64_t kNarrowestTile = 64;
// The most tiles of one task: two for each of eight threads, so a thread
// that falls behind leaves its second to the others. (Beyond eight
// threads, one each.)
constexpr int64_t kMostTiles = 16;
// Tile widths stay a multiple of the widest vector kernel's columns.
constexpr int64_t kColumnMultiple = 16;

// The matrix library counts rows, columns and strides in an int.
bool fitsInInt(std::initializer_list<int64_t> values)
{
    return std::all_of(
        values.begin(), values.end(), [](int64_t value) { return value <= std::numeric_limits<int>::max(); });
}

bool linearTileable(const at::Tensor& input, const at::Tensor& weight, const c10::optional<at::Tensor>& bias)
{
    if (!OperatorRouting::isPlainFloat(input) || !OperatorRouting::isPlainFloat(weight) || input.dim() < 1
        || weight.dim() != 2 || input.size(-1) != weight.size(1)
        || !fitsInInt({ input.numel() / input.size(-1), weight.size(0), weight.size(1) })) {
        return false;
    }
    return !bias || !bias->defined()
        || (OperatorRouting::isPlainFloat(*bias) && bias->dim() == 1 && bias->size(0) == weight.size(0));
}

// Matrices, or stacks of them of the same sizes, or a stack by one matrix,
// or one matrix by a stack.
bool matmulTileable(const at::Tensor& left, const at::Tensor& right)
{
    if (!OperatorRouting::isPlainFloat(left) || !OperatorRouting::isPlainFloat(right) || left.dim() < 2
        || right.dim() < 2 || left.size(-1) != right.size(-2)) {
        return false;
    }
    if (right.dim() != 2 && left.dim() != 2
        && (left.dim() != right.dim()
            || left.sizes().slice(0, left.dim() - 2) != right.sizes().slice(0, right.dim() - 2))) {
        return false;
    }
    return fitsInInt({ left.numel() / left.size(-1), left.size(-1), right.size(-1) });
}

// Never destroyed: a prediction may still be running on another thread
// while the process exits.
TilePool& pool()
{
    static TilePool* const shared = new TilePool(ComputeThreads::count() - 1);
    return *shared;
}

// One side of a stack of products as the matrix library reads it: each
// matrix [batch] starts batchStride floats after the one before, and has
// rows `leading` floats apart, or is read transposed from columns that far
// apart.
struct Operand {
    const float* data = nullptr;
    int64_t batchStride = 0;
    bool transposed = false;
    int64_t leading = 0;
};

// A stack [batches, rows, columns] as an operand, copied where neither its
// rows nor its columns lie in a row.
Operand operandOf(at::Tensor& stack)
{
    const int64_t rows = stack.size(1);
    const int64_t columns = stack.size(2);
    if (stack.stride(2) != 1 || stack.stride(1) < std::max<int64_t>(1, columns)) {
        if (stack.stride(1) == 1 && stack.stride(2) >= std::max<int64_t>(1, rows) && fitsInInt({ stack.stride(2) })) {
            return { stack.data_ptr<float>(), stack.stride(0), true, stack.stride(2) };
        }
        stack = stack.contiguous();
    }
    if (!fitsInInt({ stack.stride(1) })) {
        stack = stack.contiguous();
    }
    return { stack.data_ptr<float>(), stack.stride(0), false, stack.stride(1) };
}

// output[batch] = left[batch] · right[batch] (+ bias in every row), each
// rows × columns and contiguous, in tiles of columns of every product.
void multiplyInTiles(int64_t batches, int64_t rows, int64_t columns, int64_t depth, const Operand& left,
    const Operand& right, const float* bias, float* output)
{
    const int64_t width = TiledProducts::tileColumns(batches, rows, columns, depth);
    const int64_t tilesPerProduct = (columns + width - 1) / width;
    const bool small = batches * rows * columns * depth < kSmallestSharedProduct;
    pool().run(static_cast<int>(batches * tilesPerProduct), small ? 1 : ComputeThreads::tileThreads(), [&](int tile) {
        const int64_t batch = tile / tilesPerProduct;
        const int64_t first = tile % tilesPerProduct * width;
        const int64_t count = std::min(width, columns - first);
        float* out = output + batch * rows * columns + first;
        if (bias) {
            for (int64_t row = 0; row < rows; ++row) {
                std::memcpy(out + row * columns, bias + first, count * sizeof(float));
            }
        }
        const float* rightColumns
            = right.data + batch * right.batchStride + (right.transposed ? first * right.leading : first);
        cblas_sgemm(CblasRowMajor, left.transposed ? CblasTrans : CblasNoTrans,
            right.transposed ? CblasTrans : CblasNoTrans, rows, count, depth, 1.0f,
            left.data + batch * left.batchStride, left.leading, rightColumns, right.leading, bias ? 1.0f : 0.0f, out,
            columns);
    });
}

at::Tensor emptyWithLastSize(const at::Tensor& like, int64_t last)
{
    std::vector<int64_t> sizes = like.sizes().vec();
    sizes.back() = last;
    return at::empty(sizes, like.options());
}

// output[rows × columns] = input[rows × depth] · weight[columns × depth]ᵀ + bias
at::Tensor tiledLinear(const at::Tensor& input, const at::Tensor& weight, const c10::optional<at::Tensor>& bias)
{
    if (!linearTileable(input, weight, bias)) {
        return at::linear(input, weight, bias);
    }
    const int64_t depth = weight.size(1);
    const int64_t columns = weight.size(0);
    at::Tensor left = input.reshape({ 1, -1, depth });
    at::Tensor right = weight.t().unsqueeze(0);
    const Operand leftOperand = operandOf(left);
    const Operand rightOperand = operandOf(right);
    const at::Tensor b = bias && bias->defined() ? bias->contiguous() : at::Tensor();
    at::Tensor output = emptyWithLastSize(input, columns);
    multiplyInTiles(1, left.size(1), columns, depth, leftOperand, rightOperand,
        b.defined() ? b.data_ptr<float>() : nullptr, output.data_ptr<float>());
    return output;
}

// One matrix by each of a stack: the matrix is every product's left side.
at::Tensor matrixByStack(const at::Tensor& left, const at::Tensor& right)
{
    const int64_t depth = left.size(-1);
    const int64_t columns = right.size(-1);
    at::Tensor leftMatrix = left.unsqueeze(0);
    at::Tensor rightStack = right.reshape({ -1, depth, columns });
    Operand leftOperand = operandOf(leftMatrix);
    leftOperand.batchStride = 0;
    const Operand rightOperand = operandOf(rightStack);
    std::vector<int64_t> sizes = right.sizes().vec();
    sizes[sizes.size() - 2] = left.size(0);
    at::Tensor output = at::empty(sizes, right.options());
    multiplyInTiles(
        rightStack.size(0), left.size(0), columns, depth, leftOperand, rightOperand, nullptr, output.data_ptr<float>());
    return output;
}

at::Tensor tiledMatmul(const at::Tensor& left, const at::Tensor& right)
{
    if (!matmulTileable(left, right)) {
        return at::matmul(left, right);
    }
    if (left.dim() == 2 && right.dim() > 2) {
        return matrixByStack(left, right);
    }
    const int64_t depth = left.size(-1);
    const int64_t columns = right.size(-1);
    // A stack by one matrix is one product of the stacked rows.
    const bool oneRight = right.dim() == 2;
    at::Tensor leftStack = oneRight ? left.reshape({ 1, -1, depth }) : left.reshape({ -1, left.size(-2), depth });
    at::Tensor rightStack = right.reshape({ -1, depth, columns });
    const Operand leftOperand = operandOf(leftStack);
    const Operand rightOperand = operandOf(rightStack);
    at::Tensor output = emptyWithLastSize(left, columns);
    multiplyInTiles(leftStack.size(0), leftStack.size(1), columns, depth, leftOperand, rightOperand, nullptr,
        output.data_ptr<float>());
    return output;
}

// The tiled operator standing for a node's, if any.
std::string tiledRoute(const torch::jit::Node& node)
{
    if (node.kind() == at::aten::linear && node.inputs().size() == 3) {
        return "corvale::linear";
    }
    if (node.kind() == at::aten::matmul && node.inputs().size() == 2) {
        return "corvale::matmul";
    }
    return {};
}

} // namespace

TORCH_LIBRARY(corvale, library)
{
    library.def("linear(Tensor input, Tensor weight, Tensor? bias) -> Tensor", &tiledLinear);
    library.def("matmul(Tensor self, Tensor other) -> Tensor", &tiledMatmul);
}

void TiledProducts::routeProducts(torch::jit::Module& module)
{
    OperatorRouting::replaceNodes(module, tiledRoute);
}

at::Tensor TiledProducts::linear(const at::Tensor& input, const at::Tensor& weight, const at::Tensor& bias)
{
    return tiledLinear(input, weight, bias.defined() ? c10::optional<at::Tensor>(bias) : c10::nullopt);
}

at::Tensor TiledProducts::matmul(const at::Tensor& left, const at::Tensor& right)
{
    return tiledMatmul(left, right);
}

int64_t TiledProducts::tileColumns(int64_t batches, int64_t rows, int64_t columns, int64_t depth)
{
    if (rows * columns * depth < kSmallestSharedProduct) {
        return columns;
    }
    const int64_t mostTiles = std::max<int64_t>(1, kMostTiles / std::max<int64_t>(1, batches));
    const int64_t tiles = std::clamp<int64_t>(columns / kNarrowestTile, 1, mostTiles);
    const int64_t width = (columns + tiles - 1) / tiles;
    return std::min(columns, (width + kColumnMultiple - 1) / kColumnMultiple * kColumnMultiple);
}

} // namespace Platform::ml
