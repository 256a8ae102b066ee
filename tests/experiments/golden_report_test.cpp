// Whole reports of small cases against reviewed golden files, times masked.
// BRELOX_UPDATE_GOLDEN=1 rewrites the files from the current output and
// fails each rewritten case, so that a rewrite is always reviewed (git diff)
// and then confirmed by a run without the variable.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <tbb/global_control.h>

#include "report_text.hpp"
#include "support/test_graphs.hpp"

namespace brelox {
namespace {

using testing::maskTimes;
using testing::settings;
using testing::splitLines;

constexpr int kNoLimit = 1 << 20;  // a budget under which nothing is selected

struct GoldenCase {
  const char* name;  // also the file name
  Mode mode;
  EdgeList edges;
  Request settings;
  std::optional<std::uint64_t> seed;  // for cases whose runs select children
};

// Keeps test names readable in listings.
void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.name; }

std::vector<GoldenCase> goldenCases() {
  const EdgeList triangle = testing::cycleGraph(3);
  const EdgeList k4 = testing::completeGraph(4);
  const EdgeList mixed = testing::mixedMultigraph();
  return {
      {"truncated_k4_at_2_0", Mode::truncated, k4, settings(2, kNoLimit, 3, 1, 2, 0), {}},
      {"truncated_multigraph_all_zero", Mode::truncated, mixed, settings(2, kNoLimit, 2, 1, 0, 2), {}},
      {"truncated_k4_seeded", Mode::truncated, k4, settings(2, 2, 5, 1, 0, 1), 20240601u},
      {"truncated_no_experiments", Mode::truncated, triangle, settings(0, kNoLimit, 3, 1, 0, 1), {}},
      {"polynomial_triangle_verb2_point", Mode::polynomial, triangle, settings(2, kNoLimit, 3, 2, 1, 1), {}},
      {"polynomial_k4_verb1_no_point", Mode::polynomial, k4, settings(2, kNoLimit, 2, 1, -1, -1), {}},
      {"polynomial_multigraph_verb0_point", Mode::polynomial, mixed, settings(2, kNoLimit, 2, 0, 2, 3), {}},
      {"polynomial_multigraph_seeded_verb2", Mode::polynomial, mixed, settings(2, 2, 6, 2, 1, 1), 20240601u},
      {"polynomial_no_runs_verb2", Mode::polynomial, triangle, settings(2, kNoLimit, 0, 2, 1, 1), {}},
      {"polynomial_no_experiments_verb1", Mode::polynomial, triangle, settings(0, kNoLimit, 3, 1, 1, 1), {}},
  };
}

std::string goldenPath(const std::string& name) {
  return std::string(BRELOX_SOURCE_DIR) + "/tests/experiments/golden/" + name + ".out";
}

bool updating() {
  const char* flag = std::getenv("BRELOX_UPDATE_GOLDEN");
  return flag != nullptr && std::string(flag) == "1";
}

void expectSameLines(const std::string& expected, const std::string& actual, const std::string& what) {
  const std::vector<std::string> want = splitLines(expected);
  const std::vector<std::string> got = splitLines(actual);
  int shown = 0;
  for (std::size_t i = 0; i < std::max(want.size(), got.size()) && shown < 10; ++i) {
    const std::string w = i < want.size() ? want[i] : "<missing>";
    const std::string g = i < got.size() ? got[i] : "<missing>";
    if (w != g) {
      ++shown;
      ADD_FAILURE() << what << " line " << i + 1 << "\n  expected: \"" << w << "\"\n  actual:   \"" << g << "\"";
    }
  }
  EXPECT_EQ(want.size(), got.size()) << what << ": number of lines";
}

class GoldenReport : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(GoldenReport, MatchesTheReviewedFile) {
  const GoldenCase& c = GetParam();
  Request s = c.settings;
  if (c.seed) s.seed = *c.seed;
  const std::string actual = maskTimes(testing::report(c.mode, c.edges, s));
  const std::string path = goldenPath(c.name);
  if (updating()) {
    std::ofstream(path, std::ios::binary) << actual;
    FAIL() << "rewrote " << path << ": review the difference, then run again without BRELOX_UPDATE_GOLDEN";
  }
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << "missing " << path << " (BRELOX_UPDATE_GOLDEN=1 writes it)";
  std::ostringstream expected;
  expected << in.rdbuf();
  expectSameLines(maskTimes(expected.str()), actual, c.name);
}

INSTANTIATE_TEST_SUITE_P(Cases, GoldenReport, ::testing::ValuesIn(goldenCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The seed fixes the report (times aside): whatever mcore, whichever way
// the runs meet the cores, however many threads the parallel library may
// use. N is large enough for runs to be spread over the cores, and the grid
// large enough for the level expansion to spread its wider depths; a second
// case has too few runs for that, so its runs spread their own depths.
TEST(SameSeed, SameReportWhateverTheCores) {
  const EdgeList grid = testing::gridGraph(6, 6);
  for (Mode mode : {Mode::truncated, Mode::polynomial}) {
    for (int N : {24, 2}) {
      Request s = mode == Mode::truncated ? settings(2, 60, N, 1, 0, 1) : settings(2, 60, N, 2, 1, 1);
      s.seed = 97;
      const std::string reference = maskTimes(testing::report(mode, grid, s));
      // Guards against a vacuous comparison: the runs did select children.
      EXPECT_EQ(reference.find("RE 0\n"), std::string::npos) << reference;
      for (int threads : {1, 2, 3}) {
        const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(threads));
        for (int mcore : {0, 1}) {
          s.mcore = mcore;
          EXPECT_EQ(maskTimes(testing::report(mode, grid, s)), reference)
              << "N " << N << " mcore " << mcore << " threads " << threads;
        }
      }
    }
  }
}

TEST(SameSeed, OtherSeedsOtherEstimates) {
  const EdgeList grid = testing::gridGraph(6, 6);
  for (Mode mode : {Mode::truncated, Mode::polynomial}) {
    std::set<std::string> reports;
    for (std::uint64_t seed : {1ull, 2ull, 3ull, ~0ull}) {
      Request s = mode == Mode::truncated ? settings(1, 40, 5, 1, 0, 1) : settings(1, 40, 5, 0, 1, 1);
      s.seed = seed;
      reports.insert(maskTimes(testing::report(mode, grid, s)));
    }
    EXPECT_EQ(reports.size(), 4u);
  }
}

}  // namespace
}  // namespace brelox
