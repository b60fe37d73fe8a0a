/*
 * Each method forwards its arguments unchanged to a private step of OfflineDiarizerManager and
 * returns that step's result. Tests can then check training-embedding selection, centroid
 * building, the fallback centroids, normalization, assignment, per-chunk assignment, repository
 * purging and embedding export one step at a time, without a full diarization run. The Rows and
 * Centroids aliases re-export the manager's own types, so callers need no other names. Every
 * forward is static except exportEmbeddings, which must be called on a manager.
 */
#pragma once

#include "Murmuro/offline-diarization/OfflineDiarizerManager.h"

namespace Murmuro {

// Reaches the manager's private steps from tests.
class OfflineDiarizerManagerTestAccess {
public:
    using Rows = OfflineDiarizerManager::Rows;
    using Centroids = OfflineDiarizerManager::Centroids;

    static std::vector<std::size_t> selectTrainingEmbeddings(const std::vector<TimedEmbedding>& timedEmbeddings)
    {
        return OfflineDiarizerManager::selectTrainingEmbeddings(timedEmbeddings);
    }

    static Centroids computeCentroids(
        const Rows& trainingEmbeddings, const VBxOutput& vbxOutput, const std::vector<std::int64_t>& initialClusters)
    {
        return OfflineDiarizerManager::computeCentroids(trainingEmbeddings, vbxOutput, initialClusters);
    }

    static Centroids computeCentroidsFromClusters(const Rows& embeddings, const std::vector<std::int64_t>& clusters)
    {
        return OfflineDiarizerManager::computeCentroidsFromClusters(embeddings, clusters);
    }

    static Rows computeFallbackCentroids(const Rows& rows)
    {
        return OfflineDiarizerManager::computeFallbackCentroids(rows);
    }

    // The vector is taken by value and moved on, so a caller that passes an lvalue keeps its own
    // copy unchanged.
    static std::vector<double> normalize(std::vector<double> vector)
    {
        return OfflineDiarizerManager::normalize(std::move(vector));
    }

    static std::vector<std::int64_t> assignEmbeddings(const Rows& embeddingFeatures, const Rows& centroids)
    {
        return OfflineDiarizerManager::assignEmbeddings(embeddingFeatures, centroids);
    }

    static std::vector<std::vector<std::int64_t>> buildChunkAssignments(const SegmentationOutput& segmentation,
        const std::vector<TimedEmbedding>& timedEmbeddings, const std::vector<std::int64_t>& assignments,
        std::int64_t clusterCount)
    {
        return OfflineDiarizerManager::buildChunkAssignments(segmentation, timedEmbeddings, assignments, clusterCount);
    }

    static void purgeDiarizerRepo(const std::filesystem::path& root)
    {
        OfflineDiarizerManager::purgeDiarizerRepo(root);
    }

    // This is the only forward that needs an instance, because exportEmbeddings is a const member
    // and not a static step.
    static void exportEmbeddings(const OfflineDiarizerManager& manager, const std::vector<TimedEmbedding>& embeddings,
        const std::vector<std::int64_t>& assignments, const std::string& path)
    {
        manager.exportEmbeddings(embeddings, assignments, path);
    }
};

} // namespace Murmuro
