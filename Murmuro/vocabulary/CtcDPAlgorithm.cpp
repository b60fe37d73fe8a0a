/*
 * Runs a frames-by-tokens dynamic program for CTC keyword spotting. fillDPTable fills, for each
 * cell, the best score plus the two frame indices that place and keep carry along.
 * ctcWordSpotMultiple scans the final token column of the whole input for local maxima, and falls
 * back to the single best frame when there are none. ctcWordSpotConstrained fills the table over
 * one window and shifts its frame indices back to absolute positions. mergedOverlaps folds hits
 * whose spans touch or overlap.
 */
#include "Murmuro/vocabulary/CtcDPAlgorithm.h"

#include "Murmuro/vocabulary/ContextBiasingConstants.h"

#include <algorithm>
#include <cfloat>
#include <limits>

namespace Murmuro {

namespace {

// Marks cells that no placement reaches. The scan also uses it as the neighbour score past either
// end, so the first and last frames can count as maxima.
constexpr float kMostNegative = -FLT_MAX;

float normalised(float score, int count)
{
    // A keyword made only of wildcards has a count of 0, and its raw score is returned undivided.
    return count >= 1 ? score / static_cast<float>(count) : score;
}

} // namespace

int CtcDPAlgorithm::nonWildcardCount(const std::vector<int>& keywordTokens)
{
    return static_cast<int>(std::count_if(keywordTokens.begin(), keywordTokens.end(),
        [](int id) { return id != ContextBiasingConstants::wildcardTokenId; }));
}

CtcDPAlgorithm::Table CtcDPAlgorithm::fillDPTable(const Frames& logProbs, const std::vector<int>& keywordTokens)
{
    return fillDPTable(logProbs, 0, logProbs.size(), keywordTokens);
}

CtcDPAlgorithm::Table CtcDPAlgorithm::fillDPTable(
    const Frames& logProbs, std::size_t firstFrame, std::size_t frameCount, const std::vector<int>& keywordTokens)
{
    const std::size_t tokenCount = keywordTokens.size();
    // For example, 4 frames and 2 tokens give 5 × 3 = 15 cells per matrix.
    const std::size_t cells = (frameCount + 1) * (tokenCount + 1);
    Table table { tokenCount + 1, std::vector<float>(cells, kMostNegative), std::vector<int>(cells, 0),
        std::vector<int>(cells, 0) };
    for (std::size_t t = 0; t <= frameCount; ++t) {
        // Column 0 is 0 in every row, so a keyword may begin after any number of frames at no
        // cost.
        table.dp[table.at(t, 0)] = 0.0f;
    }
    auto& dp = table.dp;
    // Used when the cell's score comes from the stay cell: the frame indices are inherited from
    // the row above in the same column.
    const auto keep = [&table](std::size_t cell, std::size_t from) {
        table.backtrack[cell] = table.backtrack[from];
        table.lastMatch[cell] = table.lastMatch[from];
    };
    // Records the frame index where this cell's token is taken (t − 1, counted within the window)
    // and the frame just after it.
    const auto place = [&table](std::size_t cell, std::size_t t) {
        table.backtrack[cell] = static_cast<int>(t - 1);
        table.lastMatch[cell] = static_cast<int>(t);
    };
    for (std::size_t t = 1; t <= frameCount; ++t) {
        const std::vector<float>& row = logProbs[firstFrame + t - 1];
        for (std::size_t n = 1; n <= tokenCount; ++n) {
            const std::size_t cell = table.at(t, n);
            const std::size_t advanceFrom = table.at(t - 1, n - 1);
            const std::size_t stayFrom = table.at(t - 1, n);
            const int token = keywordTokens[n - 1];
            // A wildcard adds no score. It takes the better of advancing or staying, and a tie
            // favours advancing.
            if (token == ContextBiasingConstants::wildcardTokenId) {
                const float advance = dp[advanceFrom];
                const float stay = dp[stayFrom];
                dp[cell] = std::max(advance, stay);
                if (advance >= stay) {
                    place(cell, t);
                } else {
                    keep(cell, stayFrom);
                }
                continue;
            }
            // An id outside the row leaves the cell at kMostNegative, so no later cell in this
            // column is reached through it.
            if (token < 0 || static_cast<std::size_t>(token) >= row.size()) {
                continue;
            }
            const float emission = row[static_cast<std::size_t>(token)];
            // emit adds this frame's log-probability to either neighbour. skip carries the score
            // forward with no emission, and on a tie skip wins, keeping the earlier frame indices.
            const float emit = std::max(emission + dp[advanceFrom], emission + dp[stayFrom]);
            const float skip = dp[stayFrom];
            if (skip < emit) {
                dp[cell] = emit;
                place(cell, t);
            } else {
                dp[cell] = skip;
                keep(cell, stayFrom);
            }
        }
    }
    return table;
}

std::vector<CtcDPAlgorithm::Hit> CtcDPAlgorithm::ctcWordSpotMultiple(
    const Frames& logProbs, const std::vector<int>& keywordTokens, float minScore, bool mergeOverlap)
{
    const std::size_t frameCount = logProbs.size();
    const std::size_t tokenCount = keywordTokens.size();
    // Also rejects inputs with fewer frames than tokens, where the final column would be
    // unreachable in every row.
    if (tokenCount == 0 || frameCount == 0 || frameCount < tokenCount) {
        return {};
    }
    const Table table = fillDPTable(logProbs, keywordTokens);
    const int count = nonWildcardCount(keywordTokens);
    const auto scoreAt = [&](std::size_t t) { return normalised(table.dp[table.at(t, tokenCount)], count); };
    const auto hitAt = [&](std::size_t t, float score) {
        return Hit { score, table.backtrack[table.at(t, tokenCount)], table.lastMatch[table.at(t, tokenCount)] };
    };
    std::vector<Hit> hits;
    // Row tokenCount is the first row where every token can have been placed.
    for (std::size_t t = tokenCount; t <= frameCount; ++t) {
        const float current = scoreAt(t);
        const float previous = t > tokenCount ? scoreAt(t - 1) : kMostNegative;
        const float next = t < frameCount ? scoreAt(t + 1) : kMostNegative;
        // The previous score may equal the current one but the next must be lower, so on a plateau
        // only its last frame is a hit. For example, scores −3, −2, −2, −4 yield one hit, at the
        // third frame.
        if (previous <= current && next < current && current >= minScore) {
            hits.push_back(hitAt(t, current));
        }
    }
    if (hits.empty()) {
        float best = kMostNegative;
        std::size_t bestFrame = 0;
        for (std::size_t t = tokenCount; t <= frameCount; ++t) {
            // The strict comparison keeps the earliest frame among equal best scores.
            if (scoreAt(t) > best) {
                best = scoreAt(t);
                bestFrame = t;
            }
        }
        // Accepts the fallback when it only equals minScore, matching the >= test used for local
        // maxima.
        if (minScore <= best) {
            hits.push_back(hitAt(bestFrame, best));
        }
    }
    return mergeOverlap ? mergedOverlaps(std::move(hits)) : hits;
}

std::vector<CtcDPAlgorithm::Hit> CtcDPAlgorithm::mergedOverlaps(std::vector<Hit> hits)
{
    // The stable sort keeps input order among hits with equal starts, which decides which hit
    // becomes merged.back().
    std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.startFrame < b.startFrame; });
    std::vector<Hit> merged;
    for (const Hit& hit : hits) {
        // An end equal to the next start counts as overlapping and is merged.
        if (merged.empty() || merged.back().endFrame < hit.startFrame) {
            merged.push_back(hit);
            continue;
        }
        Hit& last = merged.back();
        const bool laterWins = hit.score > last.score;
        // For example, {−2, 3, 6} followed by {−1, 5, 8} merge to {−1, 5, 8}: the start travels
        // with the winning score.
        last = { laterWins ? hit.score : last.score, laterWins ? hit.startFrame : last.startFrame,
            std::max(last.endFrame, hit.endFrame) };
    }
    return merged;
}

CtcDPAlgorithm::Hit CtcDPAlgorithm::ctcWordSpotConstrained(
    const Frames& logProbs, const std::vector<int>& keywordTokens, int searchStartFrame, int searchEndFrame)
{
    const int start = std::max(searchStartFrame, 0);
    // Clamps to the frames that exist. min<int64_t> avoids mixing int with size_t before the
    // narrowing back to int.
    const int end = std::min<std::int64_t>(searchEndFrame, static_cast<std::int64_t>(logProbs.size()));
    const auto tokenCount = static_cast<std::int64_t>(keywordTokens.size());
    if (tokenCount == 0 || end <= start || end - start < tokenCount) {
        // A window that is empty or too short returns negative infinity, spanning start to start.
        return { -std::numeric_limits<float>::infinity(), start, start };
    }
    const auto window = static_cast<std::size_t>(end - start);
    const Table table = fillDPTable(logProbs, static_cast<std::size_t>(start), window, keywordTokens);
    const std::size_t last = keywordTokens.size();
    float best = kMostNegative;
    std::size_t bestFrame = 0;
    // Same scan as the fallback: the strict comparison keeps the earliest best frame. If no cell
    // beats kMostNegative, bestFrame stays 0.
    for (auto t = static_cast<std::size_t>(tokenCount); t <= window; ++t) {
        if (table.dp[table.at(t, last)] > best) {
            best = table.dp[table.at(t, last)];
            bestFrame = t;
        }
    }
    // The table's frame indices are relative to the window, so start converts them to absolute
    // frames.
    return { normalised(best, nonWildcardCount(keywordTokens)), start + table.backtrack[table.at(bestFrame, last)],
        start + table.lastMatch[table.at(bestFrame, last)] };
}

} // namespace Murmuro
