/*
 * Keeps running statistics per touched cell under one integer key and turns them into the report's
 * mean and error tables. A cell's count lags while runs miss it, until addRun touches it again or
 * padTo or reduce catches it up. To join two samples, both are padded and the cells() of one go to
 * the other's append.
 */
#include "experiments/cell_statistics.hpp"

#include <algorithm>
#include <map>

namespace brelox {

std::uint64_t cellKey(std::int32_t bridges, std::int32_t loops) {
  // The casts through uint32 keep a sign extension of loops out of the upper half; (2, 3) becomes
  // 2 * 2^32 + 3.
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(bridges)) << 32) |
         static_cast<std::uint32_t>(loops);
}

std::pair<std::int32_t, std::int32_t> cellOf(std::uint64_t key) {
  return {static_cast<std::int32_t>(key >> 32), static_cast<std::int32_t>(key & 0xffffffffu)};
}

void CellStatistics::addRun(std::int64_t run, const CoefficientTable& table) {
  for (const Cell& c : table.cells) {
    RunningStats& stats = cells_[cellKey(c.bridges, c.loops)];
    // A cell counting 2 runs and touched in run 5 gets 3 zeros, then its value, and counts 6. Runs
    // must come in ascending order.
    stats.addZeros(run - stats.count());
    stats.add(c.value);
  }
}

void CellStatistics::padTo(std::int64_t runs) {
  for (auto& [key, stats] : cells_) stats.addZeros(runs - stats.count());
}

std::vector<std::pair<std::uint64_t, RunningStats>> CellStatistics::cells() const {
  std::vector<std::pair<std::uint64_t, RunningStats>> list(cells_.begin(), cells_.end());
  std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return list;
}

void CellStatistics::append(std::int64_t ownRuns, std::int64_t otherRuns,
                            const std::vector<std::pair<std::uint64_t, RunningStats>>& other) {
  auto inOther = [&other](std::uint64_t key) {
    // Binary search: other must be ascending by key, as cells() returns it.
    const auto it = std::lower_bound(other.begin(), other.end(), key,
                                     [](const auto& cell, std::uint64_t k) { return cell.first < k; });
    return it != other.end() && it->first == key;
  };
  // Each cell's steps depend on that cell alone, so the map's order cannot
  // change a bit of the result.
  for (auto& [key, stats] : cells_) {
    if (!inOther(key)) stats.addZeros(otherRuns);
  }
  for (const auto& [key, stats] : other) {
    RunningStats& mine = cells_[key];
    // A cell just created by the lookup counts 0 and first needs the zeros of this sample's own
    // runs.
    if (mine.count() == 0) mine.addZeros(ownRuns);
    mine.merge(stats);
  }
}

void CellStatistics::reduce(std::int64_t runs, PolynomialExperimentReport& report) {
  std::map<std::uint64_t, RunningStats*> ordered;
  for (auto& [key, stats] : cells_) ordered.emplace(key, &stats);
  for (auto& [key, stats] : ordered) {
    stats->addZeros(runs - stats->count());
    const WideFloat m = stats->mean();
    report.meanTable.cells.emplace_back(cellOf(key), m);
    // An error relative to a mean of 0 is undefined, so such a cell stays out of the error table
    // and the extremes.
    if (m.isZero()) continue;
    const double re = stats->relativeError();
    report.errorTable.cells.emplace_back(cellOf(key), re);
    if (re < report.minRE) report.minRE = re;
    if (re > report.maxRE) report.maxRE = re;
  }
}

}  // namespace brelox
