/*
 * Tests VBxClustering's refine and refineWithConstraints against a reference VBx written as plain
 * nested loops, and against edge inputs: zero iterations, a single row, a psi of the wrong length,
 * malformed, oversized and empty inputs, and speaker-count bounds. The reference starts each row
 * from a softmaxed warm start built from its label. Each iteration then fits a posterior per
 * speaker, recomputes responsibilities from expected log-likelihoods plus log mixture weights, and
 * re-estimates the weights. It records one ELBO per iteration and stops once two successive ELBOs
 * differ by less than the tolerance. Other tests check outputs, log lines and error messages
 * exactly.
 */
#include "Murmuro/offline-diarization/VBxClustering.h"
#include "Murmuro/testing/SystemLogRecorder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <random>
#include <set>

namespace {

using Murmuro::OfflineDiarizerConfig;
using Murmuro::PLDATransform;
using Murmuro::SpeakerCountConstraints;
using Murmuro::VBxClustering;
using Murmuro::VBxOutput;
using Murmuro::testing::SystemLogRecorder;
using ::testing::Contains;
using ::testing::ElementsAre;
using Matrix = std::vector<std::vector<double>>;
using Labels = std::vector<std::int64_t>;
using LogType = Murmuro::AppLogger::SystemLogType;

// Starts from the default config and changes only the iteration cap and the convergence tolerance,
// so tests can compare against the reference with the same stopping rule.
OfflineDiarizerConfig configWith(std::int64_t maxIterations, double tolerance = 1e-4)
{
    auto config = OfflineDiarizerConfig::defaultConfig();
    config.maxVBxIterations() = maxIterations;
    config.convergenceTolerance() = tolerance;
    return config;
}

// The PLDA transform gets a null first argument and only the given psi, which is all these tests
// vary.
VBxClustering vbx(const OfflineDiarizerConfig& config, std::vector<double> psi)
{
    return VBxClustering(config, PLDATransform(nullptr, std::move(psi)));
}

// The three quantities compared with VBxOutput: gamma is T×S responsibilities, pi holds S mixture
// weights, and elbos holds one bound per iteration run.
struct Reference {
    Matrix gamma;
    std::vector<double> pi;
    std::vector<double> elbos;
};

// softmax of a row in place; returns the log of its normaliser.
double softmaxRow(std::vector<double>& row)
{
    // Shifting by the row maximum keeps exp from overflowing. For example, {7, 0} gives m = 7,
    // then {1, e^-7}, z = 1 + e^-7, and the return value is 7 + log(1 + e^-7).
    double m = row[0];
    for (const double v : row) {
        m = std::max(m, v);
    }
    double z = 0;
    for (double& v : row) {
        v = std::exp(v - m);
        z += v;
    }
    for (double& v : row) {
        v /= z;
    }
    // The log-sum-exp of the row as it was passed in, which is exactly the log of its softmax
    // normaliser.
    return m + std::log(z);
}

// VBx from its formulas, with plain loops over nested rows.
Reference referenceVBx(const Matrix& X, const Labels& labels, const std::vector<double>& psi, std::size_t S,
    int maxIterations, double tolerance, double Fa, double Fb)
{
    // D comes from the first row, so X must be non-empty and every row at least D long.
    const std::size_t T = X.size(), D = X[0].size();
    Matrix gamma(T, std::vector<double>(S, 0.0));
    for (std::size_t t = 0; t < T; ++t) {
        // Logit 7 on the labelled column and 0 elsewhere. With S = 2 the labelled column becomes
        // e^7/(e^7+1), the value the zero-iteration test expects. Labels here must already be
        // below S.
        gamma[t][static_cast<std::size_t>(labels[t])] = 7.0;
        softmaxRow(gamma[t]);
    }
    std::vector<double> pi(S, 1.0 / static_cast<double>(S)), phi(D), G(T);
    Matrix rho(T, std::vector<double>(D));
    for (std::size_t d = 0; d < D; ++d) {
        // Flooring psi at 1e-12 keeps each phi positive, so its square root stays real.
        phi[d] = std::max(psi[d], 1e-12);
    }
    for (std::size_t t = 0; t < T; ++t) {
        double squares = 0;
        for (std::size_t d = 0; d < D; ++d) {
            // rho is each feature scaled by the square root of its phi, and G[t] is the row's log
            // density under a standard normal.
            rho[t][d] = X[t][d] * std::sqrt(phi[d]);
            squares += X[t][d] * X[t][d];
        }
        G[t] = -0.5 * (squares + static_cast<double>(D) * std::log(2 * M_PI));
    }
    std::vector<double> elbos;
    for (int i = 0; i < maxIterations; ++i) {
        Matrix invL(S, std::vector<double>(D)), alpha(S, std::vector<double>(D));
        std::vector<double> q(S, 0.0);
        for (std::size_t s = 0; s < S; ++s) {
            double Ns = 0;
            for (std::size_t t = 0; t < T; ++t) {
                Ns += gamma[t][s];
            }
            for (std::size_t d = 0; d < D; ++d) {
                // The posterior variance shrinks as the speaker's soft frame count Ns grows. For
                // example, Fa/Fb = 1, Ns = 4 and phi = 1 give 1/5 = 0.2.
                invL[s][d] = 1 / (Fa / Fb * Ns * phi[d] + 1);
                double projected = 0;
                for (std::size_t t = 0; t < T; ++t) {
                    projected += gamma[t][s] * rho[t][d];
                }
                // The posterior mean is the responsibility-weighted sum of rho, scaled by Fa/Fb
                // and the variance.
                alpha[s][d] = Fa / Fb * invL[s][d] * projected;
                // q[s] is the phi-weighted expected squared norm of the speaker's mean, which is
                // needed for the expected log-likelihood below.
                q[s] += (alpha[s][d] * alpha[s][d] + invL[s][d]) * phi[d];
            }
        }
        double L = 0;
        for (std::size_t t = 0; t < T; ++t) {
            for (std::size_t s = 0; s < S; ++s) {
                double dot = 0;
                for (std::size_t d = 0; d < D; ++d) {
                    dot += rho[t][d] * alpha[s][d];
                }
                // Fa scales the whole expected log-likelihood. Flooring pi at 1e-8 keeps the log
                // finite for a speaker whose weight reached zero.
                gamma[t][s] = Fa * (dot - 0.5 * q[s] + G[t]) + std::log(std::max(pi[s], 1e-8));
            }
            // Normalising the row turns log-scores into responsibilities. The sum of the log
            // normalisers is the data term of the ELBO.
            L += softmaxRow(gamma[t]);
        }
        // The weights are column sums of gamma divided by their total. Each row sums to 1, so the
        // total is T.
        double total = 0;
        for (std::size_t s = 0; s < S; ++s) {
            pi[s] = 0;
            for (std::size_t t = 0; t < T; ++t) {
                pi[s] += gamma[t][s];
            }
            total += pi[s];
        }
        double bound = 0;
        for (std::size_t s = 0; s < S; ++s) {
            pi[s] /= total;
            for (std::size_t d = 0; d < D; ++d) {
                // Summed over speakers and dimensions and, with D·S added, scaled by Fb/2: the
                // prior term of the ELBO.
                bound += std::log(invL[s][d]) - invL[s][d] - alpha[s][d] * alpha[s][d];
            }
        }
        elbos.push_back(L + Fb / 2 * (bound + static_cast<double>(D * S)));
        // The stopping iteration's ELBO is pushed before the check, so elbos holds one entry per
        // iteration run, including the last.
        if (i > 0 && std::abs(elbos[elbos.size() - 1] - elbos[elbos.size() - 2]) < tolerance) {
            break;
        }
    }
    return { gamma, pi, elbos };
}

void expectClose(double actual, double expected, const std::string& where)
{
    // The tolerance is relative, 1e-9 of the expected magnitude, and becomes absolute 1e-9 when
    // that magnitude is below 1.
    EXPECT_NEAR(actual, expected, 1e-9 * std::max(1.0, std::abs(expected))) << where;
}

TEST(VBxClustering, MatchesTheReferenceOnRandomRecordings)
{
    // A fixed seed makes the random recordings, and so the iteration counts, the same on every
    // run.
    std::mt19937_64 generator(108);
    std::normal_distribution<double> noise(0.0, 0.6);
    std::uniform_real_distribution<double> variance(0.2, 3.0);
    struct Shape {
        std::size_t T, D, S;
        double Fa, Fb;
    };
    // Three shapes varying rows, dimensions, speaker count and the Fa/Fb weighting.
    for (const Shape shape :
        { Shape { 40, 8, 3, 0.07, 0.8 }, Shape { 25, 16, 4, 0.3, 0.5 }, Shape { 60, 5, 2, 1.0, 2.0 } }) {
        Matrix means(shape.S, std::vector<double>(shape.D));
        for (auto& mean : means) {
            for (double& x : mean) {
                x = 3 * noise(generator);
            }
        }
        Matrix X;
        Labels labels;
        for (std::size_t t = 0; t < shape.T; ++t) {
            // Interleaves speakers without a simple period. For example, t = 4 and S = 3 give (28
            // + 1) % 3 = 2.
            const std::size_t speaker = (t * 7 + t / 3) % shape.S;
            std::vector<double> row = means[speaker];
            for (double& x : row) {
                x += noise(generator);
            }
            X.push_back(row);
            // A few warm-start labels are wrong, so VBx has work to do.
            labels.push_back(static_cast<std::int64_t>(t % 5 == 0 ? (speaker + 1) % shape.S : speaker));
        }
        std::vector<double> psi(shape.D);
        for (double& p : psi) {
            p = variance(generator);
        }
        // The same cap of 20 and tolerance are passed to the reference, so both stop after the
        // same iteration.
        auto config = configWith(20, 1e-4);
        config.Fa() = shape.Fa;
        config.Fb() = shape.Fb;
        const VBxOutput out = vbx(config, psi).refine(X, labels);
        const Reference expected = referenceVBx(X, labels, psi, shape.S, 20, 1e-4, shape.Fa, shape.Fb);
        const std::string where = "T " + std::to_string(shape.T);

        // Asserted first because the loop below indexes expected.elbos by out's length.
        ASSERT_EQ(out.elbos.size(), expected.elbos.size()) << where;
        for (std::size_t i = 0; i < out.elbos.size(); ++i) {
            expectClose(out.elbos[i], expected.elbos[i], where + " elbo " + std::to_string(i));
        }
        ASSERT_EQ(out.pi.size(), shape.S);
        for (std::size_t s = 0; s < shape.S; ++s) {
            expectClose(out.pi[s], expected.pi[s], where + " pi");
        }
        ASSERT_EQ(out.gamma.size(), shape.T);
        for (std::size_t t = 0; t < shape.T; ++t) {
            for (std::size_t s = 0; s < shape.S; ++s) {
                expectClose(out.gamma[t][s], expected.gamma[t][s], where + " gamma");
            }
        }
        // Every warm-start cluster survives as a column, and the hard labels come back as one
        // sequence of T entries.
        EXPECT_EQ(out.numClusters, static_cast<std::int64_t>(shape.S));
        ASSERT_EQ(out.hardClusters.size(), 1u);
        EXPECT_EQ(out.hardClusters[0].size(), shape.T);
    }
}

TEST(VBxClustering, WithoutIterationsTheStartIsTheSmoothedWarmStart)
{
    // Softmax of logits {7, 0} puts e^7/(e^7+1) on the labelled column and 1/(e^7+1) on the other.
    const double e7 = std::exp(7.0);
    // Labels 0 and 5 are two clusters, 5 clamped to the last column; the
    // third row has no label, stays uniform and its tie goes to column 0.
    SystemLogRecorder log("OfflineVBx");
    // With zero iterations the output is the smoothed warm start itself, and no ELBO is recorded.
    const VBxOutput out = vbx(configWith(0), { 1, 1 }).refine({ { 1, 0 }, { 0, 1 }, { 1, 1 } }, { 0, 5 });
    ASSERT_EQ(out.gamma.size(), 3u);
    EXPECT_NEAR(out.gamma[0][0], e7 / (e7 + 1), 1e-15);
    EXPECT_NEAR(out.gamma[0][1], 1 / (e7 + 1), 1e-15);
    EXPECT_NEAR(out.gamma[1][1], e7 / (e7 + 1), 1e-15);
    EXPECT_THAT(out.gamma[2], ElementsAre(0.5, 0.5));
    EXPECT_THAT(out.pi, ElementsAre(0.5, 0.5));
    EXPECT_TRUE(out.elbos.empty());
    EXPECT_EQ(out.numClusters, 2);
    // Hard labels are the per-row argmax of gamma; the tied third row takes column 0.
    EXPECT_THAT(out.hardClusters, ElementsAre(ElementsAre(0, 1, 0)));
    EXPECT_THAT(log.lines(),
        ElementsAre(SystemLogRecorder::Line { LogType::debug, "VBx warm start clusters: 2 histogram: [0: 1, 5: 1]" },
            SystemLogRecorder::Line { LogType::debug, "VBx mixture weights \u2013 min: 0.5, max: 0.5, count: 2" }));

    // A normal label 0 gives the same smoothed value as the run whose other label was clamped.
    const VBxOutput five = vbx(configWith(0), { 1, 1 }).refine({ { 1, 0 }, { 0, 1 } }, { 0, 1 });
    EXPECT_NEAR(five.gamma[0][0], e7 / (e7 + 1), 1e-15);
}

TEST(VBxClustering, OneRowIsOneCertainCluster)
{
    // With one row the single column holds the whole mass, so gamma and pi are exactly 1.
    const VBxOutput out = vbx(configWith(20), { 1, 1, 1 }).refine({ { 0.3, -0.2, 0.9 } }, { 0 });
    EXPECT_THAT(out.gamma, ElementsAre(ElementsAre(1.0)));
    EXPECT_THAT(out.pi, ElementsAre(1.0));
    EXPECT_THAT(out.hardClusters, ElementsAre(ElementsAre(0)));
}

TEST(VBxClustering, APsiOfTheWrongLengthIsReplacedByOnes)
{
    Matrix rows { std::vector<double>(128, 0.5), std::vector<double>(128, -0.5) };
    rows[1][3] = 2;
    SystemLogRecorder log("OfflineVBx");
    // A psi of 127 values against 128-dimensional rows is logged as an error and replaced.
    const VBxOutput withShortPsi = vbx(configWith(5), std::vector<double>(127, 3.0)).refine(rows, { 0, 1 });
    EXPECT_THAT(log.lines(),
        Contains(SystemLogRecorder::Line {
            LogType::error, "PLDA psi dimension (127) mismatches rho dimension (128); falling back to identity" }));
    // The whole output must equal a run with an explicit psi of 128 ones.
    EXPECT_EQ(withShortPsi, vbx(configWith(5), std::vector<double>(128, 1.0)).refine(rows, { 0, 1 }));
}

TEST(VBxClustering, InputsTheInferenceCannotTakeKeepTheWarmStart)
{
    const std::string failed = "VBx failed to prepare BLAS arguments: ASR processing failed: ";
    struct Case {
        const char* name;
        Matrix rows;
        Labels labels;
        std::string message;
    };
    // Each case fails while its inputs are being checked, so no smoothing or iteration happens.
    const Case cases[] = {
        { "a shorter row", { { 1, 0 }, { 1 }, { 0, 1 } }, { 0, 1, 1 },
            failed + "VBx feature rows are shorter than the first" },
        { "more labels than rows", { { 1, 0 }, { 0, 1 } }, { 0, 1, 1 },
            failed + "VBx received more initial clusters than feature rows" },
    };
    for (const auto& c : cases) {
        SystemLogRecorder log("OfflineVBx");
        const VBxOutput out = vbx(configWith(20), { 1, 1 }).refine(c.rows, c.labels);
        EXPECT_THAT(log.messages(), Contains(c.message)) << c.name;
        // The one-hot rows of the labels, unsmoothed.
        ASSERT_EQ(out.gamma.size(), c.rows.size()) << c.name;
        // Exact one-hot rows, not the e^7/(e^7+1) smoothing, show the warm start was returned
        // unsmoothed.
        EXPECT_EQ(out.gamma[0], (std::vector<double> { 1.0, 0.0 })) << c.name;
        EXPECT_EQ(out.gamma[1], (std::vector<double> { 0.0, 1.0 })) << c.name;
        EXPECT_THAT(out.pi, ElementsAre(0.5, 0.5)) << c.name;
        EXPECT_TRUE(out.elbos.empty()) << c.name;
        EXPECT_EQ(out.hardClusters[0][0], 0) << c.name;
    }

    // D × S of 2^31: one row of 65,536 values with 32,768 warm-start labels.
    Labels labels(32768);
    std::iota(labels.begin(), labels.end(), 0);
    SystemLogRecorder log("OfflineVBx");
    // 65,536 dimensions times 32,768 labels is 2^31. The product check refuses it even with an
    // empty psi and one iteration.
    const VBxOutput out = vbx(configWith(1), {}).refine({ std::vector<double>(65536, 0.1) }, labels);
    EXPECT_THAT(log.messages(), Contains(failed + "VBx speaker-feature product exceeds supported range"));
    // The cluster count still reflects every label even though inference was refused.
    EXPECT_EQ(out.numClusters, 32768);
    EXPECT_EQ(out.gamma.at(0).at(0), 1.0);
}

TEST(VBxClustering, NoRowsOrEmptyRowsGiveTheEmptyOutput)
{
    SystemLogRecorder log("OfflineVBx");
    const auto clustering = vbx(configWith(20), {});
    // Both no rows and rows of length zero return a default-constructed output.
    EXPECT_EQ(clustering.refine({}, {}), VBxOutput {});
    EXPECT_EQ(clustering.refine({ {}, {} }, { 0, 1 }), VBxOutput {});
    // Only one message is logged across the two calls.
    EXPECT_THAT(log.messages(), ElementsAre("VBx received empty feature vectors"));
}

// Two well-separated groups of rows, labelled as such.
struct TwoSpeakers {
    // Six 3-dimensional rows, where rows 0, 1 and 4 lie near the first axis and rows 2, 3 and 5
    // near the third. The 4-dimensional training rows are passed separately as the second argument
    // of refineWithConstraints.
    Matrix rho { { 2, 0, 0 }, { 2.1, 0.1, 0 }, { 0, 0, 2 }, { 0, 0.1, 2.1 }, { 1.9, 0, 0.1 }, { 0.1, 0, 1.9 } };
    Matrix training { { 1, 0, 0, 0 }, { 1, 0.1, 0, 0 }, { 0, 1, 0, 0 }, { 0, 1, 0.1, 0 }, { 0, 0, 1, 0 },
        { 0, 0, 1, 0.1 } };
    Labels labels { 0, 0, 1, 1, 0, 1 };
};

TEST(VBxClustering, ACountBelowTheBoundsIsReClusteredByKMeans)
{
    const TwoSpeakers input;
    const auto clustering = vbx(configWith(20), { 1, 1, 1 });
    SystemLogRecorder log("OfflineVBx");
    const VBxOutput out = clustering.refineWithConstraints(
        input.rho, input.training, input.labels, SpeakerCountConstraints { std::nullopt, 3, 5 });
    EXPECT_THAT(log.messages(), Contains("Speaker count 2 outside bounds [3, 5]; re-clustering to 3"));
    EXPECT_TRUE(out.wasAdjusted);
    EXPECT_EQ(out.originalClusterCount, 2);
    EXPECT_EQ(out.numClusters, 3);
    EXPECT_EQ(out.centroids.size(), 3u);
    ASSERT_EQ(out.hardClusters.size(), 1u);
    EXPECT_EQ(std::set<std::int64_t>(out.hardClusters[0].begin(), out.hardClusters[0].end()),
        (std::set<std::int64_t> { 0, 1, 2 }));
    const VBxOutput plain = clustering.refine(input.rho, input.labels);
    // Re-clustering replaces only the hard labels and centroids; gamma and pi stay VBx's
    // two-column result.
    EXPECT_EQ(out.gamma, plain.gamma);
    EXPECT_EQ(out.pi, plain.pi);
    EXPECT_EQ(out.gamma.front().size(), 2u);

    const VBxOutput capped = clustering.refineWithConstraints(
        input.rho, input.training, { 0, 1, 2, 3, 0, 1 }, SpeakerCountConstraints { 1, 1, 1 });
    EXPECT_EQ(capped.numClusters, 1);
    EXPECT_EQ(capped.originalClusterCount, 4);
    EXPECT_THAT(capped.hardClusters, ElementsAre(ElementsAre(0, 0, 0, 0, 0, 0)));
}

TEST(VBxClustering, BoundsThatAreMetOrAbsentChangeNothing)
{
    const TwoSpeakers input;
    const auto clustering = vbx(configWith(20), { 1, 1, 1 });
    const VBxOutput plain = clustering.refine(input.rho, input.labels);
    EXPECT_FALSE(plain.wasAdjusted);
    EXPECT_THAT(plain.hardClusters, ElementsAre(ElementsAre(0, 0, 1, 1, 0, 1)));
    // Absent constraints, an exact match of 2, and a range [1, 4] containing 2 each give output
    // identical to plain refine.
    EXPECT_EQ(clustering.refineWithConstraints(input.rho, input.training, input.labels, std::nullopt), plain);
    EXPECT_EQ(
        clustering.refineWithConstraints(input.rho, input.training, input.labels, SpeakerCountConstraints { 2, 2, 2 }),
        plain);
    EXPECT_EQ(clustering.refineWithConstraints(
                  input.rho, input.training, input.labels, SpeakerCountConstraints { std::nullopt, 1, 4 }),
        plain);
}

} // namespace
