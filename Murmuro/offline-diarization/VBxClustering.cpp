/*
 * Refines initial speaker labels by variational-Bayes inference over PLDA feature rows, then
 * reduces the resulting responsibilities to hard clusters. refine checks the rows and flattens
 * them into a row-major T×D matrix. It builds one-hot starting responsibilities from the labels,
 * sharpens them, and hands them to VBxState, whose iterate alternates speaker-posterior,
 * responsibility and weight updates until the ELBO settles. Every matrix product goes through the
 * platform wrapper, so all sizes are checked first against the 32-bit limit. An ASRError during
 * preparation falls back to the starting assignment. refineWithConstraints runs refine and
 * re-clusters with k-means when the count misses the bounds.
 */
#include "Murmuro/offline-diarization/VBxClustering.h"

#include "Murmuro/offline-diarization/KMeansClustering.h"
#include "Murmuro/offline-diarization/SignpostInterval.h"
#include "Murmuro/shared/ASRError.h"
#include "Platform/dsp/MatrixProducts.h"
#include "Platform/text/NumberText.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>

namespace Murmuro {

namespace {

namespace dsp = Platform::dsp;
using dsp::DoubleMatrixView;
using dsp::Transpose;

// ln 2π, the per-dimension constant of a standard Gaussian log density, used in G.
constexpr double logTwoPi = 1.8378770664093453;
// Lower bound for the psi variances and for the speaker-precision term y; keeps square roots and
// reciprocals finite.
constexpr double varianceFloor = 1e-12;
// Mixture weights are raised to this before their log, so a weight of 0 contributes ln 1e-8 ≈
// −18.4 instead of −∞.
constexpr double weightFloor = 1e-8;
// Scale applied to the one-hot start rows before softmax. With S = 3, a labelled column gets e^7 ÷
// (e^7 + 2) ≈ 0.998 and each other column ≈ 0.0009.
constexpr double initSmoothing = 7.0;
// Largest size handed to the matrix products, as their dimensions travel as 32-bit integers.
constexpr std::int64_t blasLimit = std::numeric_limits<std::int32_t>::max();

// gamma is T×S row-major, pi has S weights, elbos has one entry per iteration run.
struct Inference {
    std::vector<double> gamma;
    std::vector<double> pi;
    std::vector<double> elbos;
};

// Throws ASRError::processingFailed naming the first oversized quantity. The D × S product, the
// size of alpha and invL, is checked only when at least one iteration will run.
void requireBlasRange(std::size_t T, std::size_t S, std::size_t D, std::int64_t maxIterations)
{
    const std::pair<std::size_t, const char*> quantities[] = {
        { T, "VBx frame count" },
        { S, "VBx speaker count" },
        { D, "VBx feature dimension" },
    };
    for (const auto& [value, label] : quantities) {
        if (value > static_cast<std::size_t>(blasLimit)) {
            throw ASRError::processingFailed(std::string(label) + " exceeds supported range");
        }
    }
    if (maxIterations > 0 && D * S > static_cast<std::size_t>(blasLimit)) {
        throw ASRError::processingFailed("VBx speaker-feature product exceeds supported range");
    }
}

// False for zero, negatives, NaN and both infinities, the cases where dividing by z or taking its
// log would be meaningless.
bool positiveAndFinite(double z)
{
    return z > 0 && std::isfinite(z);
}

// Every row of S values scaled by its positive finite sum, else uniform.
void normalizeRows(std::vector<double>& gamma, std::size_t S)
{
    for (std::size_t start = 0; start < gamma.size(); start += S) {
        double* row = gamma.data() + start;
        double z = 0;
        for (std::size_t s = 0; s < S; ++s) {
            z += row[s];
        }
        for (std::size_t s = 0; s < S; ++s) {
            row[s] = positiveAndFinite(z) ? row[s] / z : 1.0 / static_cast<double>(S);
        }
    }
}

// Softmax of `values` in place; returns the log of its normaliser (max +
// ln Σ), or just the max with uniform values when the sum is not positive
// and finite (every term underflowed, or NaN).
double softmax(double* values, std::size_t S)
{
    // Subtracting the maximum keeps every exponent at or below 0, so exp cannot overflow. For
    // example, (1000, 999) becomes (1, e^−1) before the division. Needs S ≥ 1.
    double m = values[0];
    for (std::size_t s = 1; s < S; ++s) {
        m = values[s] > m ? values[s] : m;
    }
    double z = 0;
    for (std::size_t s = 0; s < S; ++s) {
        values[s] = std::exp(values[s] - m);
        z += values[s];
    }
    for (std::size_t s = 0; s < S; ++s) {
        values[s] = positiveAndFinite(z) ? values[s] / z : 1.0 / static_cast<double>(S);
    }
    return positiveAndFinite(z) ? m + std::log(z) : m;
}

void smoothRows(std::vector<double>& gamma, std::size_t S, double factor)
{
    for (std::size_t start = 0; start < gamma.size(); start += S) {
        double* row = gamma.data() + start;
        for (std::size_t s = 0; s < S; ++s) {
            row[s] *= factor;
        }
        softmax(row, S);
    }
}

// The model's fixed parts and the buffers every iteration overwrites.
struct VBxState {
    // T frames, S speakers, D feature dimensions; every matrix below is row-major.
    std::size_t T, S, D;
    double Fa, Fb;
    // phi is the floored psi. rho is X scaled per dimension by √phi, and G holds each frame's
    // standard-Gaussian log density. None of these change after construction.
    std::vector<double> phi, rho, G;
    // gamma T×S, Ns S, invL and alpha S×D, q S, logp T×S. ones is a T-vector of 1s, so a
    // transposed product with it yields column sums.
    std::vector<double> gamma, pi, Ns, invL, alpha, q, logp, ones;

    VBxState(const std::vector<double>& X, std::size_t T, std::size_t D, const std::vector<double>& phiIn,
        std::vector<double> initialGamma, std::size_t S, double Fa, double Fb)
        : T(T)
        , S(S)
        , D(D)
        , Fa(Fa)
        , Fb(Fb)
        , phi(D)
        , rho(T * D)
        , G(T)
        , gamma(std::move(initialGamma))
        , pi(S, 1.0 / static_cast<double>(S))
        , Ns(S)
        , invL(S * D)
        , alpha(S * D)
        , q(S)
        , logp(T * S)
        , ones(T, 1.0)
    {
        for (std::size_t d = 0; d < D; ++d) {
            // Entries at or below 1e-12, NaN included, become 1e-12, so √phi and the products stay
            // defined.
            phi[d] = phiIn[d] > varianceFloor ? phiIn[d] : varianceFloor;
        }
        for (std::size_t t = 0; t < T; ++t) {
            double squares = 0;
            for (std::size_t d = 0; d < D; ++d) {
                const double x = X[t * D + d];
                rho[t * D + d] = x * std::sqrt(phi[d]);
                squares += x * x;
            }
            // G[t] = −½(‖x_t‖² + D ln 2π), constant across iterations.
            G[t] = -0.5 * (squares + static_cast<double>(D) * logTwoPi);
        }
    }

    // One iteration; returns its ELBO.
    double iterate()
    {
        // Order matters: speakers come from the current gamma, the new gamma from those speakers,
        // and pi from the new gamma. The ELBO then combines this iteration's invL and alpha with
        // the new L.
        updateSpeakers();
        const double L = updateResponsibilities();
        updateWeights();
        return elbo(L);
    }

    void updateSpeakers()
    {
        // Ns = gammaᵀ·1: the soft frame count of each speaker.
        dsp::multiply(DoubleMatrixView { gamma, T, S }, Transpose::transposed, ones, Ns);
        const double ratio = Fa / Fb;
        for (std::size_t s = 0; s < S; ++s) {
            for (std::size_t d = 0; d < D; ++d) {
                const double y = ratio * Ns[s] * phi[d] + 1;
                // invL = 1 ÷ (1 + (Fa/Fb)·Ns·phi) is the posterior variance per speaker and
                // dimension. It is at most 1 for non-negative inputs, and a y at or below 1e-12 is
                // pinned to 1e12.
                invL[s * D + d] = y <= varianceFloor ? 1e12 : 1 / y;
            }
        }
        // alpha starts as gammaᵀ·rho (S×D) and is scaled below into the posterior means.
        dsp::multiply(DoubleMatrixView { gamma, T, S }, Transpose::transposed, DoubleMatrixView { rho, T, D },
            Transpose::none, alpha);
        for (std::size_t s = 0; s < S; ++s) {
            double sum = 0;
            for (std::size_t d = 0; d < D; ++d) {
                const std::size_t i = s * D + d;
                alpha[i] = ratio * invL[i] * alpha[i];
                // q[s] = Σ_d (alpha² + invL)·phi, the expected squared-norm term of speaker s.
                sum += (alpha[i] * alpha[i] + invL[i]) * phi[d];
            }
            q[s] = sum;
        }
    }

    // New gamma rows; returns L, the sum of the rows' log normalisers.
    double updateResponsibilities()
    {
        // logp = rho·alphaᵀ, the T×S cross term between each frame and each speaker mean.
        dsp::multiply(DoubleMatrixView { rho, T, D }, Transpose::none, DoubleMatrixView { alpha, S, D },
            Transpose::transposed, logp);
        std::vector<double> lpi(S);
        for (std::size_t s = 0; s < S; ++s) {
            lpi[s] = std::log(pi[s] > weightFloor ? pi[s] : weightFloor);
        }
        double L = 0;
        for (std::size_t t = 0; t < T; ++t) {
            double* row = gamma.data() + t * S;
            for (std::size_t s = 0; s < S; ++s) {
                const double value = ((logp[t * S + s] + -0.5 * q[s]) + G[t]) * Fa;
                row[s] = value + lpi[s];
            }
            // Each row becomes its softmax, and the row's log-normaliser adds into L.
            L += softmax(row, S);
        }
        return L;
    }

    void updateWeights()
    {
        // pi = gammaᵀ·1, then divided by its sum. A sum that is not positive and finite gives
        // uniform weights.
        dsp::multiply(DoubleMatrixView { gamma, T, S }, Transpose::transposed, ones, pi);
        double sum = 0;
        for (const double weight : pi) {
            sum += weight;
        }
        for (double& weight : pi) {
            weight = positiveAndFinite(sum) ? weight / sum : 1.0 / static_cast<double>(S);
        }
    }

    double elbo(double L) const
    {
        double logs = 0, inverses = 0, squares = 0;
        for (std::size_t i = 0; i < S * D; ++i) {
            logs += std::log(invL[i]);
            inverses += invL[i];
            squares += alpha[i] * alpha[i];
        }
        // ELBO = L + (Fb/2)·Σ(ln invL − invL − alpha² + 1) over all S·D entries.
        return L + (Fb / 2) * (logs - inverses - squares + static_cast<double>(D * S));
    }
};

Inference runVBx(const std::vector<double>& X, std::size_t T, std::size_t D, const std::vector<double>& phi,
    std::vector<double> gamma, std::size_t S, std::int64_t maxIterations, double epsilon, double Fa, double Fb,
    double smoothing)
{
    requireBlasRange(T, S, D, maxIterations);
    // A negative smoothing skips the sharpening.
    if (smoothing >= 0) {
        smoothRows(gamma, S, smoothing);
    }
    // After sharpening, each row already sums to 1. This pass matters when sharpening is skipped:
    // all-zero rows, those without a label, then become uniform.
    normalizeRows(gamma, S);
    VBxState state(X, T, D, phi, std::move(gamma), S, Fa, Fb);
    std::vector<double> elbos;
    // Stops after maxIterations, or once two successive ELBOs differ by less than epsilon; the
    // first iteration has nothing to compare with. With maxIterations ≤ 0, the result is the
    // prepared gamma, uniform pi and no ELBOs.
    for (std::int64_t i = 0; i < maxIterations; ++i) {
        const double elbo = state.iterate();
        elbos.push_back(elbo);
        if (i > 0 && std::abs(elbo - elbos[elbos.size() - 2]) < epsilon) {
            break;
        }
    }
    return { std::move(state.gamma), std::move(state.pi), std::move(elbos) };
}

// Argmax of each row, ties going to the lower column. NaN never compares greater, so an all-NaN or
// empty row gives 0.
std::vector<std::int64_t> hardClusters(const std::vector<std::vector<double>>& rows)
{
    std::vector<std::int64_t> clusters;
    clusters.reserve(rows.size());
    for (const auto& row : rows) {
        std::size_t best = 0;
        for (std::size_t s = 1; s < row.size(); ++s) {
            if (row[s] > row[best]) {
                best = s;
            }
        }
        clusters.push_back(static_cast<std::int64_t>(best));
    }
    return clusters;
}

// Splits the flat row-major T×S buffer into T vectors of S.
std::vector<std::vector<double>> reshapeGamma(const std::vector<double>& gamma, std::size_t T, std::size_t S)
{
    std::vector<std::vector<double>> rows(T);
    for (std::size_t t = 0; t < T; ++t) {
        rows[t].assign(gamma.begin() + static_cast<std::ptrdiff_t>(t * S),
            gamma.begin() + static_cast<std::ptrdiff_t>((t + 1) * S));
    }
    return rows;
}

// One-hot rows from the labels, each clamped into [0, S − 1]; labels past
// the last row are not read, rows without a label stay zero, and no labels
// at all give uniform rows.
std::vector<double> initialGamma(const std::vector<std::int64_t>& labels, std::size_t T, std::size_t S)
{
    if (labels.empty()) {
        return std::vector<double>(T * S, 1.0 / static_cast<double>(S));
    }
    std::vector<double> gamma(T * S, 0.0);
    for (std::size_t t = 0; t < std::min(T, labels.size()); ++t) {
        // Negative labels go to 0 and large ones to S − 1. For example, labels {1, 0, 1} with S =
        // 2 give rows (0,1), (1,0), (0,1).
        const auto column = std::clamp<std::int64_t>(labels[t], 0, static_cast<std::int64_t>(S) - 1);
        gamma[t * S + static_cast<std::size_t>(column)] = 1.0;
    }
    return gamma;
}

// Longer rows are accepted and only their first D values are read; shorter ones throw.
void requireRegularInput(const std::vector<std::vector<double>>& rows, std::size_t D, std::size_t labelCount)
{
    for (const auto& row : rows) {
        if (row.size() < D) {
            throw ASRError::processingFailed("VBx feature rows are shorter than the first");
        }
    }
    if (labelCount > rows.size()) {
        throw ASRError::processingFailed("VBx received more initial clusters than feature rows");
    }
}

} // namespace

VBxClustering::VBxClustering(OfflineDiarizerConfig config, PLDATransform pldaTransform)
    : config_(std::move(config))
    , pldaTransform_(std::move(pldaTransform))
    , logger_("OfflineVBx")
{
}

VBxOutput VBxClustering::refine(
    const std::vector<std::vector<double>>& rhoFeatures, const std::vector<std::int64_t>& initialClusters) const
{
    // No rows give the default output: no clusters and numClusters 0.
    if (rhoFeatures.empty()) {
        return {};
    }
    const std::size_t T = rhoFeatures.size();
    // D comes from the first row and governs every other row.
    const std::size_t D = rhoFeatures.front().size();
    if (D == 0) {
        logger_.error("VBx received empty feature vectors");
        return {};
    }
    const SignpostInterval interval("VBx Clustering Algorithm");
    const std::vector<double> phiValues = phi(D);
    // Empty labels still give S = 1, with uniform starting rows.
    const std::size_t distinct = std::set<std::int64_t>(initialClusters.begin(), initialClusters.end()).size();
    const std::size_t S = std::max<std::size_t>(distinct, 1);
    logWarmStart(S, initialClusters);
    // Built outside the try so the fallback below can return it.
    const std::vector<double> startGamma = initialGamma(initialClusters, T, S);

    Inference inference;
    try {
        requireBlasRange(T, S, D, config_.vbx.maxIterations);
        requireRegularInput(rhoFeatures, D, initialClusters.size());
        std::vector<double> X(T * D);
        for (std::size_t t = 0; t < T; ++t) {
            // Copies exactly D values per row into X, dropping any extras.
            std::copy_n(rhoFeatures[t].begin(), D, X.begin() + static_cast<std::ptrdiff_t>(t * D));
        }
        inference
            = runVBx(X, T, D, phiValues, startGamma, S, config_.vbx.maxIterations, config_.vbx.convergenceTolerance,
                config_.clustering.warmStartFa, config_.clustering.warmStartFb, initSmoothing);
    } catch (const ASRError& error) {
        logger_.error("VBx failed to prepare BLAS arguments: " + error.errorDescription());
        // The fallback keeps the unsharpened one-hot start. Its hard clusters are the labels as
        // clamped, with unlabelled rows at 0, plus uniform pi and no ELBOs.
        inference = { startGamma, std::vector<double>(S, 1.0 / static_cast<double>(S)), {} };
    }

    auto rows = reshapeGamma(inference.gamma, T, S);
    auto clusters = hardClusters(rows);
    logMixtureWeights(inference.pi);
    // centroids stay empty and wasAdjusted false; only k-means fills them.
    return { std::move(rows), std::move(inference.pi), { std::move(clusters) }, {}, static_cast<std::int64_t>(S),
        std::move(inference.elbos), false, std::nullopt };
}

VBxOutput VBxClustering::refineWithConstraints(const std::vector<std::vector<double>>& rhoFeatures,
    const std::vector<std::vector<double>>& trainingEmbeddings, const std::vector<std::int64_t>& initialClusters,
    const std::optional<SpeakerCountConstraints>& constraints) const
{
    VBxOutput out = refine(rhoFeatures, initialClusters);
    // No constraints, or a count within them, return refine's output untouched.
    if (!constraints || (constraints->minSpeakers <= out.numClusters && out.numClusters <= constraints->maxSpeakers)) {
        return out;
    }
    // The nearest bound: with bounds [3, 5], a VBx count of 2 becomes 3 and a count of 7 becomes
    // 5.
    const std::int64_t target
        = out.numClusters < constraints->minSpeakers ? constraints->minSpeakers : constraints->maxSpeakers;
    logger_.info("Speaker count " + std::to_string(out.numClusters) + " outside bounds ["
        + std::to_string(constraints->minSpeakers) + ", " + std::to_string(constraints->maxSpeakers)
        + "]; re-clustering to " + std::to_string(target));
    // Only the hard clusters, centroids and counts are replaced; gamma, pi and elbos stay VBx's,
    // with their S columns.
    auto [clusters, centroids] = KMeansClustering::clusterWithCentroids(trainingEmbeddings, target, 100, std::nullopt);
    out.hardClusters = { std::move(clusters) };
    out.centroids = std::move(centroids);
    out.originalClusterCount = out.numClusters;
    out.numClusters = target;
    out.wasAdjusted = true;
    return out;
}

std::vector<double> VBxClustering::phi(std::size_t dimension) const
{
    const std::vector<double>& psi = pldaTransform_.psi();
    // psi is used as-is only when its length equals the feature dimension; otherwise every
    // variance is 1.
    if (psi.size() == dimension) {
        return psi;
    }
    logger_.warning("PLDA psi dimension (" + std::to_string(psi.size()) + ") mismatches rho dimension ("
        + std::to_string(dimension) + "); falling back to identity");
    return std::vector<double>(dimension, 1.0);
}

void VBxClustering::logWarmStart(std::size_t speakerCount, const std::vector<std::int64_t>& initialClusters) const
{
    // std::map keeps labels sorted, so labels {2, 0, 2} log as "0: 1, 2: 2".
    std::map<std::int64_t, std::int64_t> histogram;
    for (const std::int64_t label : initialClusters) {
        ++histogram[label];
    }
    std::string text;
    for (const auto& [label, count] : histogram) {
        text += (text.empty() ? "" : ", ") + std::to_string(label) + ": " + std::to_string(count);
    }
    logger_.debug("VBx warm start clusters: " + std::to_string(speakerCount) + " histogram: [" + text + "]");
}

void VBxClustering::logMixtureWeights(const std::vector<double>& pi) const
{
    if (pi.empty()) {
        logger_.debug("VBx mixture weights unavailable");
        return;
    }
    // pi is non-empty here, so both iterators are dereferenceable.
    const auto [min, max] = std::minmax_element(pi.begin(), pi.end());
    logger_.debug("VBx mixture weights \u2013 min: " + Platform::text::describe(*min)
        + ", max: " + Platform::text::describe(*max) + ", count: " + std::to_string(pi.size()));
}

} // namespace Murmuro
