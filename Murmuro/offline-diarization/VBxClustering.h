#pragma once

#include "Murmuro/offline-diarization/OfflineDiarizerConfig.h"
#include "Murmuro/offline-diarization/PLDATransform.h"
#include "Murmuro/offline-diarization/SpeakerCountConstraints.h"
#include "Murmuro/offline-diarization/VBxOutput.h"
#include "Murmuro/shared/AppLogger.h"

#include <optional>
#include <vector>

namespace Murmuro {

// Refines the agglomerative clusters of one recording by variational-Bayes
// inference over its PLDA features: each speaker a Gaussian whose mean has a
// prior with the per-dimension variances psi; responsibilities, mixture
// weights and speaker posteriors are re-estimated until the evidence lower
// bound stops moving. Reads the iteration limit, tolerance, Fa and Fb from
// the configuration and psi from the transform.
//
// Pure computation on the caller's thread; one instance may serve several
// threads.
class VBxClustering {
public:
    VBxClustering(OfflineDiarizerConfig config, PLDATransform pldaTransform);

    // Feature rows and one initial label per row (labels are clamped into
    // [0, S − 1], S the number of distinct labels). Never throws: no rows or
    // rows of length 0 give the empty output; a psi that does not match the
    // rows is replaced by ones; inputs the inference cannot take (rows
    // shorter than the first, more labels than rows, sizes beyond the BLAS
    // interface) are logged and answered with the initial assignment.
    VBxOutput refine(
        const std::vector<std::vector<double>>& rhoFeatures, const std::vector<std::int64_t>& initialClusters) const;

    // As refine; when the speaker count falls outside the constraints, the
    // training embeddings (one per feature row) are re-clustered by k-means
    // into the nearest bound, keeping VBx's gamma and pi.
    VBxOutput refineWithConstraints(const std::vector<std::vector<double>>& rhoFeatures,
        const std::vector<std::vector<double>>& trainingEmbeddings, const std::vector<std::int64_t>& initialClusters,
        const std::optional<SpeakerCountConstraints>& constraints) const;

private:
    std::vector<double> phi(std::size_t dimension) const;
    void logWarmStart(std::size_t speakerCount, const std::vector<std::int64_t>& initialClusters) const;
    void logMixtureWeights(const std::vector<double>& pi) const;

    OfflineDiarizerConfig config_;
    PLDATransform pldaTransform_;
    AppLogger logger_;
};

} // namespace Murmuro
