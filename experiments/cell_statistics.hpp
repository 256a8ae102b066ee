#pragma once
// Per-cell statistics of one experiment's coefficient tables. Only cells
// that some run touched are held; a run's zeros are folded in when the cell
// is next touched, or at the end.

#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "descent/uniform_descent.hpp"
#include "experiments/result.hpp"
#include "numeric/running_stats.hpp"

namespace brelox {

// A cell (power of x, power of y) as one number; keys order as the pairs do.
std::uint64_t cellKey(std::int32_t bridges, std::int32_t loops);
std::pair<std::int32_t, std::int32_t> cellOf(std::uint64_t key);

class CellStatistics {
 public:
  // run: the run's number within this sample, 0 for its first.
  void addRun(std::int64_t run, const CoefficientTable& table);

  // Folds in the zeros still owed, so that every cell counts `runs` runs.
  void padTo(std::int64_t runs);
  // The cells, ascending by key.
  std::vector<std::pair<std::uint64_t, RunningStats>> cells() const;
  // Appends another sample of otherRuns runs given by its cells (each
  // counting otherRuns), after this one of ownRuns runs (each cell padded
  // to it). A cell missing from either sample is all zeros there.
  void append(std::int64_t ownRuns, std::int64_t otherRuns,
              const std::vector<std::pair<std::uint64_t, RunningStats>>& other);

  // Fills the report's mean and error tables and the extremes of the RE.
  void reduce(std::int64_t runs, PolynomialExperimentReport& report);

 private:
  std::unordered_map<std::uint64_t, RunningStats> cells_;
};

}  // namespace brelox
