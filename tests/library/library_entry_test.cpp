#include "library/library_entry.hpp"

#include <atomic>
#include <functional>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#ifdef _WIN32
#include <io.h>
#endif

#include "support/test_graphs.hpp"

namespace {

using Table = std::vector<std::vector<double>>;

struct Call {
  std::string text;
  double B = 1000, N = 3, x = 1, y = 1, truncation = 0, expnum = 1, mcore = 0;
};

// The figures start at 0, not NaN, so a NaN found after a call was written by the library.
struct Outcome {
  double estimate = 0, error = 0, time = 0, maxError = 0;
  Table table;
  std::string printed;
};

// What the library prints while an object of this class lives. The
// library writes to std::cout; on Windows it has a C++ runtime of its own
// (linked into the DLL), so its lines are caught at the C runtime's
// standard output, which the two share, with its text-mode line ends undone.
class PrintedByLibrary {
 public:
#ifdef _WIN32
  PrintedByLibrary() {
    // Empties what the tests had buffered before the switch; otherwise their own output would land
    // in the captured text.
    std::fflush(stdout);
    file_ = std::tmpfile();
    // Keeps a second descriptor for the real standard output, since the next line makes descriptor
    // 1 point at the temporary file.
    saved_ = _dup(1);
    _dup2(_fileno(file_), 1);
  }
  // Ends the capture as well as returning it. There is no destructor to do this, so each object
  // needs one call of text() before it goes out of scope, or standard output stays redirected.
  std::string text() {
    // Pushes lines still held in the buffer into the temporary file while descriptor 1 points
    // there; after the switch back they would go to the console.
    std::fflush(stdout);
    _dup2(saved_, 1);
    _close(saved_);
    std::string all;
    std::rewind(file_);
    // The character is held in an int so that EOF stays distinct from a byte of value 255.
    for (int c = std::fgetc(file_); c != EOF; c = std::fgetc(file_))
      if (c != '\r') all.push_back(static_cast<char>(c));
    std::fclose(file_);
    return all;
  }

 private:
  FILE* file_ = nullptr;
  int saved_ = -1;
#else
  // Swaps the stream's buffer and keeps the old one in a single step, so what std::cout receives
  // from here on goes into captured_.
  PrintedByLibrary() : saved_(std::cout.rdbuf(captured_.rdbuf())) {}
  std::string text() {
    // The old buffer goes back before the object can die, as std::cout would otherwise be left
    // pointing into a destroyed stream.
    std::cout.rdbuf(saved_);
    return captured_.str();
  }

 private:
  // Declared before saved_ on purpose: members are initialised in this order, and the constructor
  // needs the buffer of captured_ when it sets saved_.
  std::ostringstream captured_;
  std::streambuf* saved_;
#endif
};

Outcome callLibrary(const Call& c) {
  Outcome o;
  PrintedByLibrary captured;
  BX_DLL(c.text, c.B, c.N, c.x, c.y, c.truncation, c.expnum, c.mcore, &o.estimate, &o.error, &o.table, &o.time,
         &o.maxError);
  o.printed = captured.text();
  return o;
}

const std::string& triangleFile() {
  // Written once and shared by the tests. It is not removed by any of them, and other tests derive
  // further file names from this path.
  static const std::string path = brelox::testing::writeGraphFile(brelox::testing::cycleGraph(3), "triangle");
  return path;
}

struct Refusal {
  const char* what;
  Call call;
  // Holds the message without its line end; the check adds it and compares the whole output, so a
  // second line would fail.
  std::string line;
};

// The member pointer picks the setting to change, so one helper serves B, N, expnum and mcore. The
// rest stays valid, and a refusal can be put down to that one value.
Call triangleWith(double Call::*field, double value) {
  Call c{triangleFile()};
  c.*field = value;
  return c;
}

Call trianglePoint(double truncation, double x, double y) {
  Call c{triangleFile()};
  c.truncation = truncation;
  c.x = x;
  c.y = y;
  return c;
}

TEST(LibraryEntry, RefusesWithOneLineNaNsAndNoTable) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  const std::string missing = triangleFile() + ".missing";
  // 2147483648 and -2147483649 are the first values beyond each end of the range; the values just
  // inside are accepted in a later test. In the rows on points, -1 stands for a coordinate not
  // given, and truncated mode takes a point only where x or y is zero.
  const Refusal refusals[] = {
      {"fraction", triangleWith(&Call::B, 2.5), "B must be a whole number in the 32-bit range"},
      {"above 32 bits", triangleWith(&Call::N, 2147483648.0), "N must be a whole number in the 32-bit range"},
      {"below 32 bits", triangleWith(&Call::mcore, -2147483649.0), "mcore must be a whole number in the 32-bit range"},
      {"x not a number", trianglePoint(0, std::nan(""), 1),
       "x must be a finite real number such as 2, -1, 2.5 or 1e-3, not 'nan'"},
      {"y infinite", trianglePoint(0, 2, -inf), "y must be a finite real number such as 2, -1, 2.5 or 1e-3, not '-inf'"},
      {"infinite", triangleWith(&Call::expnum, inf), "expnum must be a whole number in the 32-bit range"},
      {"truncated without y", trianglePoint(1, 0, -1),
       "To evaluate the trancated polynomial, both x and y must be specified"},
      {"truncated off the axes", trianglePoint(1, 2, 3),
       "To evaluate the trancated polynomial,  x or y must be set to zero"},
      {"half a point", trianglePoint(0, 2, -1), "To evaluate the polynomial, both x and y must be specified"},
      {"negative budget", triangleWith(&Call::B, -1), "The budget must not be negative"},
      {"missing file", Call{missing}, "cannot open graph file: " + missing},
      // Once read as the empty graph and answered with T = 1.
      {"directory", Call{"/tmp"}, "cannot open graph file: /tmp"},
#ifndef _WIN32
      // Under Wine, a Windows build would read the host's real device.
      {"device", Call{"/dev/zero"}, "cannot open graph file: /dev/zero"},
#endif
      // -1 stands for a coordinate not given: (2, -1) cannot be asked for.
      {"y = -1 is no coordinate", trianglePoint(0, 2, -1), "To evaluate the polynomial, both x and y must be specified"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.what);
    const Outcome o = callLibrary(r.call);
    EXPECT_EQ(o.printed, r.line + "\n");
    EXPECT_TRUE(std::isnan(o.estimate) && std::isnan(o.error) && std::isnan(o.time) && std::isnan(o.maxError));
    EXPECT_TRUE(o.table.empty());
  }
}

// A budget whose states cannot fit in any memory: refused with the
// console program's line (its figures are this machine's), NaNs, no table.
TEST(LibraryEntry, RefusesABudgetWhoseStatesCannotFit) {
  const std::string grid = brelox::testing::writeGraphFile(brelox::testing::gridGraph(10, 10), "library_grid");
  Call c{grid};
  c.B = 2147483647.0;
  const Outcome o = callLibrary(c);
  std::remove(grid.c_str());
  // The text between start and end holds a figure that depends on the machine's memory, so the
  // message is compared at its two ends only.
  const std::string start = "The budget B=2147483647 needs at least 13 TB for the states of one depth; about ";
  const std::string end = " would fit\n";
  EXPECT_EQ(o.printed.substr(0, start.size()), start) << o.printed;
  // Without this a shorter output would make the subtraction below wrap around, and substr would
  // throw instead of reporting what was printed.
  ASSERT_GE(o.printed.size(), end.size());
  EXPECT_EQ(o.printed.substr(o.printed.size() - end.size()), end) << o.printed;
  EXPECT_TRUE(std::isnan(o.estimate) && std::isnan(o.error) && std::isnan(o.time) && std::isnan(o.maxError));
  EXPECT_TRUE(o.table.empty());
}

TEST(LibraryEntry, LimitsOfThe32BitRangeAreAccepted) {
  Call c = triangleWith(&Call::B, 2147483647.0);
  c.mcore = -2147483648.0;
  const Outcome o = callLibrary(c);
  EXPECT_EQ(o.printed, "");
  // The triangle's value at (1, 1), which is 1 + 1 + 1. The extreme settings must not disturb a
  // graph this small.
  EXPECT_EQ(o.estimate, 3.0);
}

Outcome callCancellable(const Call& c, const std::atomic<bool>* cancel) {
  Outcome o;
  PrintedByLibrary captured;
  BX_DLL_cancellable(c.text, c.B, c.N, c.x, c.y, c.truncation, c.expnum, c.mcore, &o.estimate, &o.error,
                     &o.table, &o.time, &o.maxError, cancel);
  o.printed = captured.text();
  return o;
}

void expectCancelled(const Outcome& o) {
  EXPECT_EQ(o.printed, "The estimate was cancelled\n");
  EXPECT_TRUE(std::isnan(o.estimate) && std::isnan(o.error) && std::isnan(o.time) && std::isnan(o.maxError));
  EXPECT_TRUE(o.table.empty());
}

TEST(LibraryEntry, CancellableEntryRunsLikeTheOtherUntilCancelled) {
  const std::atomic<bool> clear{false};
  const Outcome o = callCancellable(trianglePoint(0, 1, 1), &clear);
  EXPECT_EQ(o.printed, "");
  EXPECT_EQ(o.estimate, 3.0);
  EXPECT_EQ(callCancellable(trianglePoint(0, 1, 1), nullptr).estimate, 3.0);

  const std::atomic<bool> set{true};
  for (double truncation : {0.0, 1.0}) {
    SCOPED_TRACE(truncation);
    expectCancelled(callCancellable(trianglePoint(truncation, 0, 1), &set));
  }
}

// A call that would take minutes returns its failure soon after another
// thread sets the flag, in both modes and on one core or all.
TEST(LibraryEntry, ALongCallIsCancelledFromAnotherThread) {
  Call c{brelox::testing::writeGraphFile(brelox::testing::gridGraph(20, 20), "grid")};
  c.B = 1000;
  c.N = 1000;
  for (double truncation : {0.0, 1.0}) {
    for (double mcore : {0.0, 1.0}) {
      SCOPED_TRACE(std::to_string(truncation) + " " + std::to_string(mcore));
      c.truncation = truncation;
      c.mcore = mcore;
      c.x = 0;
      c.y = 1;
      std::atomic<bool> cancel{false};
      std::thread canceller([&cancel] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        cancel = true;
      });
      const Outcome o = callCancellable(c, &cancel);
      canceller.join();
      expectCancelled(o);
    }
  }
  std::remove(c.text.c_str());
}

// A budget above every level's size keeps the whole tree: the averages are
// the exact coefficients, laid out densely with the power of x as the row.
TEST(LibraryEntry, PolynomialModeReturnsTheDenseCoefficientTable) {
  const brelox::EdgeList edges = brelox::testing::mixedMultigraph();
  const auto exact = brelox::testing::exactTutte(edges);
  Call c{brelox::testing::writeGraphFile(edges, "mixed")};
  c.x = 2;
  c.y = 3;
  const Outcome o = callLibrary(c);

  EXPECT_EQ(o.printed, "");
  // Exponents run from 0 to the number of edges, which makes one row more than there are edges:
  // the eight edges of this graph give a 9 by 9 table.
  const std::size_t size = edges.size() + 1;
  ASSERT_EQ(o.table.size(), size);
  for (std::size_t i = 0; i < size; ++i) {
    ASSERT_EQ(o.table[i].size(), size);
    for (std::size_t j = 0; j < size; ++j) {
      // The exact polynomial holds its terms by exponent pair and may lack one, in which case the
      // table must show a plain 0.
      const auto cell = exact.find({static_cast<int>(i), static_cast<int>(j)});
      EXPECT_DOUBLE_EQ(o.table[i][j], cell == exact.end() ? 0.0 : static_cast<double>(cell->second))
          << "x^" << i << " y^" << j;
    }
  }
  EXPECT_DOUBLE_EQ(o.estimate, static_cast<double>(brelox::testing::evaluate(exact, 2, 3)));
  // With the whole tree kept nothing is sampled, so the runs agree and the error is exactly 0, not
  // just small.
  EXPECT_EQ(o.error, 0.0);
  EXPECT_EQ(o.maxError, 0.0);
  EXPECT_GE(o.time, 0.0);
}

// The point of a temperature or a probability is real: the whole tree's
// value there is the exact polynomial's.
TEST(LibraryEntry, AnyRealPointIsEvaluated) {
  const brelox::EdgeList edges = brelox::testing::mixedMultigraph();
  const auto exact = brelox::testing::exactTutte(edges);
  const std::string file = brelox::testing::writeGraphFile(edges, "mixed-real");
  const struct {
    double truncation, x, y;
  } points[] = {{0, 0.5, 3}, {0, 5, 1.5}, {0, -0.5, 2}, {0, 1, 1 / (1 - 0.9)}, {1, 0, 2.5}, {1, 0.25, 0}};
  for (const auto& p : points) {
    SCOPED_TRACE(std::to_string(p.x) + ", " + std::to_string(p.y));
    Call c{file};
    c.truncation = p.truncation;
    c.x = p.x;
    c.y = p.y;
    const Outcome o = callLibrary(c);
    EXPECT_EQ(o.printed, "");
    const double value = static_cast<double>(brelox::testing::evaluate(exact, p.x, p.y));
    EXPECT_NEAR(o.estimate, value, 1e-12 * std::fabs(value));
  }
  std::remove(file.c_str());
}

TEST(LibraryEntry, PolynomialModeWithoutPointHasNoPointValue) {
  // Both coordinates at -1 mean that no point was asked for. That is allowed, unlike a single -1:
  // the table is still filled and the estimate alone has no value.
  const Outcome o = callLibrary(trianglePoint(0, -1, -1));
  EXPECT_EQ(o.printed, "");
  EXPECT_TRUE(std::isnan(o.estimate));
  // Rows are powers of x and columns powers of y. For x^2 + x + y the 1 in row 0 is y, the one in
  // row 1 is x, the one in row 2 is x^2; three edges make it 4 by 4.
  EXPECT_EQ(o.table, (Table{{0, 1, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 0}}));
}

TEST(LibraryEntry, TruncatedModeReturnsTheEstimateAsAOneByOneTable) {
  const Outcome o = callLibrary(trianglePoint(1, 0, 1));
  EXPECT_EQ(o.printed, "");
  // At x = 0 and y = 1 the triangle's polynomial leaves y alone, so the value is 1.
  EXPECT_EQ(o.estimate, 1.0);
  EXPECT_EQ(o.table, (Table{{1.0}}));
  EXPECT_EQ(o.error, 0.0);
  EXPECT_EQ(o.maxError, 0.0);
}

}  // namespace

namespace {

struct GuidedOutcome {
  Outcome outcome;
  double effectiveSampleSize = 0;
};

GuidedOutcome callGuided(const Call& c, const std::atomic<bool>* cancel = nullptr) {
  GuidedOutcome g;
  PrintedByLibrary captured;
  BX_DLL_guided(c.text, c.B, c.N, c.x, c.y, c.truncation, c.expnum, c.mcore, &g.outcome.estimate,
                &g.outcome.error, &g.outcome.table, &g.outcome.time, &g.outcome.maxError, &g.effectiveSampleSize,
                cancel);
  g.outcome.printed = captured.text();
  return g;
}

}  // namespace

// At (1, 1) the guided method is exact in every run: the 6x6 grid's
// spanning trees with a budget of 2, every run counting.
TEST(LibraryEntry, GuidedEntryGivesTheEffectiveSampleSize) {
  Call c{brelox::testing::writeGraphFile(brelox::testing::gridGraph(6, 6), "grid6")};
  c.B = 2;
  c.N = 7;
  c.expnum = 2;
  const GuidedOutcome g = callGuided(c);
  EXPECT_EQ(g.outcome.printed, "");
  EXPECT_NEAR(g.outcome.estimate / 32565539635200.0, 1.0, 1e-9);
  EXPECT_NEAR(g.effectiveSampleSize, 7.0, 1e-6);
  // Truncated, where the pilot fits the guide: an estimate and a size in (0, N].
  c.truncation = 1;
  c.x = 0;
  c.y = 2;
  const GuidedOutcome t = callGuided(c);
  EXPECT_EQ(t.outcome.printed, "");
  EXPECT_GT(t.outcome.estimate, 0.0);
  EXPECT_GT(t.effectiveSampleSize, 0.0);
  EXPECT_LE(t.effectiveSampleSize, 7.0 + 1e-9);
  // Refused settings: NaN, the command line's message.
  c.B = -1;
  const GuidedOutcome refused = callGuided(c);
  EXPECT_EQ(refused.outcome.printed, "The budget must not be negative\n");
  EXPECT_TRUE(std::isnan(refused.effectiveSampleSize));
  const std::atomic<bool> set{true};
  c.B = 2;
  const GuidedOutcome cancelled = callGuided(c, &set);
  EXPECT_EQ(cancelled.outcome.printed, "The estimate was cancelled\n");
  EXPECT_TRUE(std::isnan(cancelled.effectiveSampleSize));
}

namespace {

// Every entry point needs the addresses of all its results: a missing one
// is said in one line, and nothing runs.
TEST(LibraryEntry, EveryResultAddressIsNeeded) {
  const std::string file = brelox::testing::writeGraphFile(brelox::testing::cycleGraph(3), "needs");
  // Starts filled, standing for a caller who reuses a table from an earlier call.
  Table table(2, std::vector<double>(2, 1.0));
  double estimate = 0, error = 0, time = 0, maxError = 0, ess = 0;
  struct Case {
    const char* what;
    // The lambdas each have a type of their own, so std::function is what lets them share an
    // array. They capture the locals by reference and have to run within this test.
    std::function<void()> call;
    const char* line;
  };
  const Case cases[] = {
      {"BX_DLL without maxError",
       [&] { BX_DLL(file, 10, 3, 1, 1, 0, 1, 0, &estimate, &error, &table, &time, nullptr); },
       "BX_DLL needs the addresses of all five results\n"},
      {"BX_DLL_guided without the effective sample size",
       [&] {
         BX_DLL_guided(file, 10, 3, 1, 1, 0, 1, 0, &estimate, &error, &table, &time, &maxError, nullptr, nullptr);
       },
       "BX_DLL_guided needs the addresses of all six results\n"},
      {"BX_DLL_guided without the table",
       [&] {
         BX_DLL_guided(file, 10, 3, 1, 1, 0, 1, 0, &estimate, &error, nullptr, &time, &maxError, &ess, nullptr);
       },
       "BX_DLL_guided needs the addresses of all six results\n"},
  };
  for (const Case& c : cases) {
    // A new capture for each case, because text() ends the one it belongs to.
    PrintedByLibrary printed;
    c.call();
    EXPECT_EQ(printed.text(), c.line) << c.what;
    // The results whose addresses were given still have to be marked as invalid, so that a caller
    // who overlooks the message does not use old figures.
    EXPECT_TRUE(std::isnan(estimate)) << c.what;
    EXPECT_TRUE(std::isnan(time)) << c.what;
  }
  std::remove(file.c_str());
}

}  // namespace

// ---- BX_DLL_request ---------------------------------------------------------

namespace {

struct RequestOutcome {
  BxResults results{};
  Table table;
  std::string printed;
};

BxRequest requestOf(const Call& c, const char* method = nullptr) {
  BxRequest r{};
  r.size = sizeof r;
  r.B = c.B;
  r.N = c.N;
  r.x = c.x;
  r.y = c.y;
  r.trancation = c.truncation;
  r.expnum = c.expnum;
  r.mcore = c.mcore;
  r.method = method;
  return r;
}

// Works on its own copy, so the caller's request stays as it was. The flag and the value are set
// together, like the pairs for the target and the time budget.
BxRequest seeded(BxRequest r, std::uint64_t seed) {
  r.seedGiven = 1;
  r.seed = seed;
  return r;
}

RequestOutcome callRequest(const std::string& file, const BxRequest& request) {
  RequestOutcome o;
  // Has to be set before the call: the library refuses results whose size is too small and then
  // leaves them unwritten.
  o.results.size = sizeof o.results;
  o.table.assign(2, std::vector<double>(2, 1.0));  // must be replaced or emptied
  PrintedByLibrary captured;
  // The request goes on by address and this function takes it by reference, so the library sees
  // the caller's own bytes, including those that follow a BxRequest inside a longer struct.
  BX_DLL_request(file, &request, &o.results, &o.table);
  o.printed = captured.text();
  return o;
}

void expectRefused(const RequestOutcome& o, const std::string& line) {
  EXPECT_EQ(o.printed, line + "\n");
  const BxResults& r = o.results;
  // These are the seven floating-point results. The run count and the stop reason cannot be NaN,
  // so 0 and BX_STOPPED_BY_NONE stand for no runs there.
  for (double d : {r.estimate, r.error, r.time, r.maxError, r.effectiveSampleSize, r.lower, r.upper})
    EXPECT_TRUE(std::isnan(d));
  EXPECT_EQ(r.runs, 0);
  EXPECT_EQ(r.stoppedBy, BX_STOPPED_BY_NONE);
  EXPECT_TRUE(o.table.empty());
}

// Writes each grid size once and hands out the same file afterwards. The key is unique as long as
// there are fewer than 1000 columns; 3 by 4 gives 3004. Adding a size may move the stored strings,
// so callers copy the path into a Call at once and do not keep the reference.
const std::string& gridFile(int rows, int columns) {
  static std::vector<std::pair<int, std::string>> files;
  for (const auto& [key, path] : files)
    if (key == rows * 1000 + columns) return path;
  files.emplace_back(rows * 1000 + columns,
                     brelox::testing::writeGraphFile(brelox::testing::gridGraph(rows, columns),
                                                     "grid" + std::to_string(rows) + "x" + std::to_string(columns)));
  return files.back().second;
}

}  // namespace

// Every method answers T at a point of the 3 x 3 grid: within five of its
// standard errors of the exact value, exactly where it is exact, and says
// how its runs went: N runs without a stopping rule, none for the exact
// sweep (its interval is the value itself).
TEST(LibraryRequest, EveryMethodAnswersThePoint) {
  const brelox::EdgeList edges = brelox::testing::gridGraph(3, 3);
  const double exact = static_cast<double>(brelox::testing::evaluate(brelox::testing::exactTutte(edges), 2, 1.5));
  Call c{gridFile(3, 3)};
  c.B = 4;
  c.N = 400;
  c.x = 2;
  c.y = 1.5;
  c.expnum = 2;
  const struct {
    const char* method;
    bool sweeps;  // the exact sweep answers (auto chooses it on so small a graph)
  } cases[] = {{"uniform", false}, {"guided", false}, {nullptr, false},
#ifdef BRELOX_EXACT_BUILT
               {"exact", true},    {"auto", true}
#else
               {"auto", false}
#endif
  };
  for (const auto& m : cases) {
    SCOPED_TRACE(m.method ? m.method : "(null: uniform)");
    const RequestOutcome o = callRequest(c.text, seeded(requestOf(c, m.method), 7));
    ASSERT_EQ(o.printed, "");
    const BxResults& r = o.results;
    // The error is relative, so it is multiplied by the estimate to become a distance. For the
    // exact sweep it is 0, and the bound falls back to rounding, 1e-12 of the value.
    EXPECT_NEAR(r.estimate, exact, std::max(1e-12 * exact, 5 * r.error * r.estimate));
    ASSERT_EQ(o.table.size(), edges.size() + 1);
    if (m.sweeps) {
      EXPECT_EQ(r.error, 0.0);
      EXPECT_EQ(r.runs, 0);
      EXPECT_EQ(r.stoppedBy, BX_STOPPED_BY_NONE);
      EXPECT_TRUE(std::isnan(r.effectiveSampleSize));
      EXPECT_EQ(r.lower, r.estimate);
      EXPECT_EQ(r.upper, r.estimate);
    } else {
      EXPECT_GT(r.error, 0.0);
      // N is the number of runs in one experiment, and expnum asks for two: 400 times 2. The
      // effective sample size below is bounded by 400 all the same.
      EXPECT_EQ(r.runs, 800);
      EXPECT_EQ(r.stoppedBy, BX_STOPPED_BY_RUNS);
      EXPECT_GT(r.effectiveSampleSize, 0.0);
      EXPECT_LE(r.effectiveSampleSize, 400.0 + 1e-9);
      EXPECT_LT(r.lower, r.estimate);
      EXPECT_GT(r.upper, r.estimate);
    }
  }
}

// The frontier method by its name: on the 3 x 3 grid its reductions and
// exact blocks settle the value, so every run is it, RE 0.
TEST(LibraryRequest, TheFrontierMethodAnswersThePoint) {
  const brelox::EdgeList edges = brelox::testing::gridGraph(3, 3);
  const double exact = static_cast<double>(brelox::testing::evaluate(brelox::testing::exactTutte(edges), 2, 1.5));
  Call c{gridFile(3, 3)};
  c.B = 4;
  c.N = 300;
  c.x = 2;
  c.y = 1.5;
  const RequestOutcome o = callRequest(c.text, seeded(requestOf(c, "frontier"), 7));
  ASSERT_EQ(o.printed, "");
  EXPECT_NEAR(o.results.estimate, exact, 1e-9 * exact);
  EXPECT_EQ(o.results.error, 0.0);
  EXPECT_EQ(o.results.runs, 300);
}

// A dense graph past the sweep is exact by its vertex subsets under the
// same names: T(K16; 2, 0) = 16!, the acyclic orientations.
TEST(LibraryRequest, ADenseGraphIsExactByItsVertexSubsets) {
#ifndef BRELOX_EXACT_BUILT
  GTEST_SKIP() << "the exact method is not in this build";
#else
  const std::string file = brelox::testing::writeGraphFile(brelox::testing::completeGraph(16), "k16");
  Call c{file};
  c.B = 1;
  c.N = 1;
  c.x = 2;
  c.y = 0;
  c.truncation = 1;
  for (const char* method : {"exact", "auto"}) {
    SCOPED_TRACE(method);
    const RequestOutcome o = callRequest(c.text, seeded(requestOf(c, method), 7));
    ASSERT_EQ(o.printed, "");
    EXPECT_EQ(o.results.estimate, 20922789888000.0);
    EXPECT_EQ(o.results.error, 0.0);
    EXPECT_EQ(o.results.runs, 0);
  }
  std::remove(file.c_str());
#endif
}

// The same seed gives the same figures, on one core or all; another seed
// other figures.
TEST(LibraryRequest, TheSeedRepeatsTheRuns) {
  Call c{gridFile(4, 4)};
  c.B = 3;
  c.N = 50;
  c.x = 2;
  c.y = 3;
  for (const char* method : {"uniform", "guided"}) {
    SCOPED_TRACE(method);
    const RequestOutcome first = callRequest(c.text, seeded(requestOf(c, method), 11));
    // Changes the number of cores and nothing else, then goes back, so that the third call differs
    // from the first in its seed alone.
    c.mcore = 1;
    const RequestOutcome again = callRequest(c.text, seeded(requestOf(c, method), 11));
    c.mcore = 0;
    const RequestOutcome other = callRequest(c.text, seeded(requestOf(c, method), 12));
    ASSERT_EQ(first.printed + again.printed + other.printed, "");
    // Compared for equality without a tolerance: how the runs are shared among cores must not
    // change even the last digit.
    EXPECT_EQ(first.results.estimate, again.results.estimate);
    EXPECT_EQ(first.results.error, again.results.error);
    EXPECT_EQ(first.results.effectiveSampleSize, again.results.effectiveSampleSize);
    EXPECT_EQ(first.table, again.table);
    EXPECT_NE(first.results.estimate, other.results.estimate);
  }
}

// One run has no spread to measure: no interval (NaN bounds), not [v, v].
TEST(LibraryRequest, OneRunHasNoInterval) {
  Call c{gridFile(3, 4)};
  c.B = 4;
  c.x = 0;
  c.y = 2;
  c.truncation = 1;
  for (const double runs : {1.0, 2.0}) {
    c.N = runs;
    BxRequest target = seeded(requestOf(c, "uniform"), 5);
    target.targetREGiven = 1;
    target.targetRE = 0.05;
    const RequestOutcome t = callRequest(c.text, target);
    ASSERT_EQ(t.printed, "");
    EXPECT_EQ(t.results.runs, static_cast<std::int64_t>(runs));
    EXPECT_EQ(std::isnan(t.results.lower), runs < 2) << t.results.lower;
    EXPECT_EQ(std::isnan(t.results.upper), runs < 2) << t.results.upper;
  }
}

// A target RE stops the runs once it is met with enough effective runs; a
// time budget stops runs that would take hours. Both report what stopped
// them, the runs made and an interval around the estimate.
TEST(LibraryRequest, TargetAndTimeBudgetStopTheRuns) {
  Call c{gridFile(3, 4)};
  c.B = 4;
  c.N = 1000000;
  c.x = 0;
  c.y = 2;
  c.truncation = 1;
  BxRequest target = seeded(requestOf(c, "uniform"), 5);
  target.targetREGiven = 1;
  target.targetRE = 0.05;
  const RequestOutcome t = callRequest(c.text, target);
  ASSERT_EQ(t.printed, "");
  EXPECT_EQ(t.results.stoppedBy, BX_STOPPED_BY_TARGET);
  EXPECT_LE(t.results.error, 0.05);
  EXPECT_GE(t.results.effectiveSampleSize, 100.0);
  EXPECT_GE(t.results.runs, 100);
  EXPECT_LT(t.results.runs, 1000000);
  const double exact = static_cast<double>(
      brelox::testing::evaluate(brelox::testing::exactTutte(brelox::testing::gridGraph(3, 4)), 0, 2));
  EXPECT_NEAR(t.results.estimate, exact, 5 * t.results.error * t.results.estimate);
  EXPECT_NEAR((t.results.upper - t.results.lower) / 2, 1.96 * t.results.error * t.results.estimate,
              1e-9 * t.results.estimate);

  // Up to 2^31 - 1 runs in each mode, cut by the budget.
  Call big{gridFile(6, 6)};
  big.B = 20;
  big.N = 2147483647.0;
  const struct {
    double truncation, x, y;
  } modes[] = {{1, 0, 2}, {0, 2, 3}};
  for (const auto& m : modes) {
    SCOPED_TRACE(m.truncation);
    big.truncation = m.truncation;
    big.x = m.x;
    big.y = m.y;
    BxRequest budget = requestOf(big, "uniform");
    budget.secondsGiven = 1;
    budget.seconds = 0.5;
    const RequestOutcome b = callRequest(big.text, budget);
    ASSERT_EQ(b.printed, "");
    EXPECT_EQ(b.results.stoppedBy, BX_STOPPED_BY_TIME);
    EXPECT_GT(b.results.runs, 0);
    EXPECT_LT(b.results.runs, 2147483647);
    EXPECT_GT(b.results.estimate, 0.0);
    EXPECT_LT(b.results.lower, b.results.estimate);
    EXPECT_GT(b.results.upper, b.results.estimate);
  }
}

TEST(LibraryRequest, RefusesWithOneLineNaNsAndNoTable) {
  const Call c = trianglePoint(0, 1, 1);
  const std::string missing = triangleFile() + ".missing";
  const BxRequest plain = requestOf(c);
  auto with = [&](auto change) {
    BxRequest r = plain;
    change(r);
    return r;
  };
  const std::atomic<bool> set{true};
  const struct {
    const char* what;
    std::string file;
    BxRequest request;
    std::string line;
  } cases[] = {
      {"unknown method", c.text, requestOf(c, "importance"),
       "method must be 'uniform', 'guided', 'exact', 'auto' or 'frontier', not 'importance'"},
      {"NaN target", c.text, with([](BxRequest& r) { r.targetREGiven = 1, r.targetRE = std::nan(""); }),
       "The target RE must be a positive number, such as 0.01"},
      {"zero target", c.text, with([](BxRequest& r) { r.targetREGiven = 1; }),
       "The target RE must be a positive number, such as 0.01"},
      {"negative seconds", c.text, with([](BxRequest& r) { r.secondsGiven = 1, r.seconds = -1; }),
       "The time budget must be a positive number of seconds"},
      {"fractional B", c.text, with([](BxRequest& r) { r.B = 2.5; }), "B must be a whole number in the 32-bit range"},
      {"half a point", c.text, with([](BxRequest& r) { r.y = -1; }),
       "To evaluate the polynomial, both x and y must be specified"},
      {"missing file", missing, plain, "cannot open graph file: " + missing},
      {"cancelled", c.text, with([&](BxRequest& r) { r.cancel = &set; }), "The estimate was cancelled"},
      {"older than the first request", c.text, with([](BxRequest& r) { r.size = 8; }),
       "BX_DLL_request needs a BxRequest of at least " + std::to_string(offsetof(BxRequest, inputFormat)) +
           " bytes, not 8 (its size field)"},
#ifndef BRELOX_EXACT_BUILT
      {"exact without GMP", c.text, requestOf(c, "exact"), "the exact method is not in this build (it needs GMP)"},
#endif
  };
  for (const auto& r : cases) {
    SCOPED_TRACE(r.what);
    expectRefused(callRequest(r.file, r.request), r.line);
  }
}

// A newer caller's request is longer: its unknown fields left at zero ask
// for nothing this library cannot do; a non-zero one is refused, not ignored.
TEST(LibraryRequest, ANewerRequestIsReadUpToWhatThisLibraryKnows) {
  // Imitates a later version of the request by placing one more field behind the known ones; the
  // braces start it at zero.
  struct Newer {
    BxRequest known;
    std::uint64_t later;
  } newer{};
  newer.known = requestOf(trianglePoint(0, 1, 1));
  // Announces the full length, so the library must look at the bytes beyond the part it knows.
  newer.known.size = sizeof newer;
  const RequestOutcome zero = callRequest(triangleFile(), newer.known);
  EXPECT_EQ(zero.printed, "");
  EXPECT_EQ(zero.results.estimate, 3.0);
  // The length is the same as before; the non-zero value alone must turn the answer into a
  // refusal.
  newer.later = 1;
  expectRefused(callRequest(triangleFile(), newer.known),
                "BX_DLL_request was given settings that this library does not know (a BxRequest of " +
                    std::to_string(sizeof newer) + " bytes; this library knows " + std::to_string(sizeof(BxRequest)) +
                    "): use a newer library");
}

// The triangle as an edge list and as a Matrix Market file: read so when
// the request names the format, and as always (no edges, T = 1) when it
// names none, whatever the file's name.
TEST(LibraryRequest, TheInputFormatIsReadWhereTheRequestNamesIt) {
  const auto write = [](const std::string& name, const std::string& text) {
    const std::string path = triangleFile() + name;
    // Binary mode keeps the line ends as written on Windows too. The temporary stream closes at
    // the end of the statement, so the file is complete when the path is returned.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  };
  // Covers a comment line, labels that are words and a third field after the two ends, none of
  // which may change the graph.
  const std::string edgeList = write(".tsv", "# a triangle\nx\ty\t1\ny\tz\t1\nz\tx\t1\n");
  const std::string mtx = write(".mtx", "%%MatrixMarket matrix coordinate pattern symmetric\n3 3 3\n2 1\n3 2\n3 1\n");
  const std::string malformed = write(".bad", "x y\nz\n");
  // The size can be given separately, to play a caller whose request ends before the inputFormat
  // field.
  const auto estimateOf = [](const std::string& file, const char* format, std::uint32_t size = sizeof(BxRequest)) {
    BxRequest r = requestOf(Call{file});
    r.inputFormat = format;
    r.size = size;
    const RequestOutcome o = callRequest(file, r);
    EXPECT_EQ(o.printed, "");
    return o.results.estimate;
  };
  EXPECT_EQ(estimateOf(edgeList, "edgelist"), 3.0);
  EXPECT_EQ(estimateOf(mtx, "mtx"), 3.0);
  // A missing format must not be guessed from the content or the ending: the text is read in the
  // original format, yields no edges, and the empty graph has the value 1.
  EXPECT_EQ(estimateOf(edgeList, nullptr), 1.0);
  EXPECT_EQ(estimateOf(mtx, nullptr), 1.0);
  EXPECT_EQ(estimateOf(triangleFile(), "original"), 3.0);
  // A caller compiled before the field: the original format.
  EXPECT_EQ(estimateOf(triangleFile(), nullptr, offsetof(BxRequest, inputFormat)), 3.0);
  BxRequest unknown = requestOf(Call{edgeList});
  unknown.inputFormat = "csv";
  expectRefused(callRequest(edgeList, unknown), "inputFormat must be 'original', 'edgelist' or 'mtx', not 'csv'");
  BxRequest bad = requestOf(Call{malformed});
  bad.inputFormat = "edgelist";
  expectRefused(callRequest(malformed, bad),
                malformed + ":2: one field ('z'): an edge-list line is two vertex labels, 'u v'");
  // Removes the three files written here; the shared triangle file stays for the other tests.
  for (const std::string& path : {edgeList, mtx, malformed}) std::remove(path.c_str());
}

TEST(LibraryRequest, EveryAddressAndTheResultsSizeAreNeeded) {
  const BxRequest request = requestOf(trianglePoint(0, 1, 1));
  BxResults results{};
  results.size = sizeof results;
  Table table(2, std::vector<double>(2, 1.0));
  {
    PrintedByLibrary printed;
    BX_DLL_request(triangleFile(), &request, &results, nullptr);
    EXPECT_EQ(printed.text(), "BX_DLL_request needs the addresses of its request, its results and its table\n");
    EXPECT_TRUE(std::isnan(results.estimate) && std::isnan(results.upper));
  }
  {
    PrintedByLibrary printed;
    BX_DLL_request(triangleFile(), nullptr, &results, &table);
    EXPECT_EQ(printed.text(), "BX_DLL_request needs the addresses of its request, its results and its table\n");
    EXPECT_TRUE(table.empty());
  }
  {
    results = BxResults{};
    results.size = 4;
    table.assign(1, {1.0});
    PrintedByLibrary printed;
    BX_DLL_request(triangleFile(), &request, &results, &table);
    // The results as callers compiled them before the quantity's figures are enough.
    EXPECT_EQ(printed.text(), "BX_DLL_request needs BxResults of at least " +
                                  std::to_string(offsetof(BxResults, quantityValue)) +
                                  " bytes, not 4 (its size field)\n");
    EXPECT_TRUE(table.empty());
    EXPECT_EQ(results.estimate, 0.0);  // not written: the caller's struct is smaller
  }
}

// A named quantity through the request: the diamond's 3-colourings (6) and
// its acyclic orientations (18), the whole tree kept by a budget of 10, so
// the figures are exact; the Tutte value beside it is the point's. Results
// of the size callers compiled before the quantity's figures get exactly
// what they got, and nothing past their end is written.
TEST(LibraryRequest, AQuantitySetsThePointAndReturnsItsValue) {
  const std::string diamond = brelox::testing::writeGraphFile({{0, 1}, {0, 2}, {1, 2}, {1, 3}, {2, 3}}, "lib_diamond");
  const struct {
    const char* quantity;
    double value;
    double tutte;
  } cases[] = {{"chromatic=3", 6.0, -2.0}, {"acyclic-orientations", 18.0, 18.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.quantity);
    BxRequest r = seeded(requestOf(Call{diamond, 10, 100, -1, -1, 0}), 3);
    r.quantity = c.quantity;
    const RequestOutcome o = callRequest(diamond, r);
    EXPECT_EQ(o.printed, "");
    EXPECT_EQ(o.results.estimate, c.tutte);
    EXPECT_DOUBLE_EQ(o.results.quantityValue, c.value);
    EXPECT_DOUBLE_EQ(o.results.quantityLog10, std::log10(c.value));
    EXPECT_EQ(o.results.quantityRE, 0.0);
    EXPECT_TRUE(std::isnan(o.results.lnZ));

    struct Older {
      unsigned char bytes[offsetof(BxResults, quantityValue)];
      double after;
    } older{};
    auto* results = reinterpret_cast<BxResults*>(&older);
    results->size = offsetof(BxResults, quantityValue);
    older.after = 42.0;
    std::vector<std::vector<double>> table;
    PrintedByLibrary printed;
    BX_DLL_request(diamond, &r, results, &table);
    EXPECT_EQ(printed.text(), "");
    EXPECT_EQ(results->estimate, c.tutte);
    EXPECT_EQ(older.after, 42.0);
  }
  BxRequest refused = requestOf(Call{diamond, 10, 100, 1, 1, 0});
  refused.quantity = "spanning-trees";
  expectRefused(callRequest(diamond, refused),
                "A quantity sets the point and the mode itself: give it without x, y and trancation");
  std::remove(diamond.c_str());
}
