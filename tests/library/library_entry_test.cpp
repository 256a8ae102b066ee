#include "cli/library_entry.hpp"

#include <atomic>
#include <functional>
#include <chrono>
#include <cmath>
#include <cstdio>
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
  double B = 1000, N = 3, x = 1, y = 1, trancation = 0, expnum = 1, mcore = 0;
};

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
    std::fflush(stdout);
    file_ = std::tmpfile();
    saved_ = _dup(1);
    _dup2(_fileno(file_), 1);
  }
  std::string text() {
    std::fflush(stdout);
    _dup2(saved_, 1);
    _close(saved_);
    std::string all;
    std::rewind(file_);
    for (int c = std::fgetc(file_); c != EOF; c = std::fgetc(file_))
      if (c != '\r') all.push_back(static_cast<char>(c));
    std::fclose(file_);
    return all;
  }

 private:
  FILE* file_ = nullptr;
  int saved_ = -1;
#else
  PrintedByLibrary() : saved_(std::cout.rdbuf(captured_.rdbuf())) {}
  std::string text() {
    std::cout.rdbuf(saved_);
    return captured_.str();
  }

 private:
  std::ostringstream captured_;
  std::streambuf* saved_;
#endif
};

Outcome callLibrary(const Call& c) {
  Outcome o;
  PrintedByLibrary captured;
  BX_DLL(c.text, c.B, c.N, c.x, c.y, c.trancation, c.expnum, c.mcore, &o.estimate, &o.error, &o.table, &o.time,
         &o.maxError);
  o.printed = captured.text();
  return o;
}

const std::string& triangleFile() {
  static const std::string path = brelox::testing::writeGraphFile(brelox::testing::cycleGraph(3), "triangle");
  return path;
}

struct Refusal {
  const char* what;
  Call call;
  std::string line;
};

Call triangleWith(double Call::*field, double value) {
  Call c{triangleFile()};
  c.*field = value;
  return c;
}

Call trianglePoint(double trancation, double x, double y) {
  Call c{triangleFile()};
  c.trancation = trancation;
  c.x = x;
  c.y = y;
  return c;
}

TEST(LibraryEntry, RefusesWithOneLineNaNsAndNoTable) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  const std::string missing = triangleFile() + ".missing";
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
  const std::string start = "The budget B=2147483647 needs at least 13 TB for the states of one depth; about ";
  const std::string end = " would fit\n";
  EXPECT_EQ(o.printed.substr(0, start.size()), start) << o.printed;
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
  EXPECT_EQ(o.estimate, 3.0);
}

Outcome callCancellable(const Call& c, const std::atomic<bool>* cancel) {
  Outcome o;
  PrintedByLibrary captured;
  BX_DLL_cancellable(c.text, c.B, c.N, c.x, c.y, c.trancation, c.expnum, c.mcore, &o.estimate, &o.error,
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
  for (double trancation : {0.0, 1.0}) {
    SCOPED_TRACE(trancation);
    expectCancelled(callCancellable(trianglePoint(trancation, 0, 1), &set));
  }
}

// A call that would take minutes returns its failure soon after another
// thread sets the flag, in both modes and on one core or all.
TEST(LibraryEntry, ALongCallIsCancelledFromAnotherThread) {
  Call c{brelox::testing::writeGraphFile(brelox::testing::gridGraph(20, 20), "grid")};
  c.B = 1000;
  c.N = 1000;
  for (double trancation : {0.0, 1.0}) {
    for (double mcore : {0.0, 1.0}) {
      SCOPED_TRACE(std::to_string(trancation) + " " + std::to_string(mcore));
      c.trancation = trancation;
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
  const std::size_t size = edges.size() + 1;
  ASSERT_EQ(o.table.size(), size);
  for (std::size_t i = 0; i < size; ++i) {
    ASSERT_EQ(o.table[i].size(), size);
    for (std::size_t j = 0; j < size; ++j) {
      const auto cell = exact.find({static_cast<int>(i), static_cast<int>(j)});
      EXPECT_DOUBLE_EQ(o.table[i][j], cell == exact.end() ? 0.0 : static_cast<double>(cell->second))
          << "x^" << i << " y^" << j;
    }
  }
  EXPECT_DOUBLE_EQ(o.estimate, static_cast<double>(brelox::testing::evaluate(exact, 2, 3)));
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
    double trancation, x, y;
  } points[] = {{0, 0.5, 3}, {0, 5, 1.5}, {0, -0.5, 2}, {0, 1, 1 / (1 - 0.9)}, {1, 0, 2.5}, {1, 0.25, 0}};
  for (const auto& p : points) {
    SCOPED_TRACE(std::to_string(p.x) + ", " + std::to_string(p.y));
    Call c{file};
    c.trancation = p.trancation;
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
  const Outcome o = callLibrary(trianglePoint(0, -1, -1));
  EXPECT_EQ(o.printed, "");
  EXPECT_TRUE(std::isnan(o.estimate));
  EXPECT_EQ(o.table, (Table{{0, 1, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 0}}));
}

TEST(LibraryEntry, TruncatedModeReturnsTheEstimateAsAOneByOneTable) {
  const Outcome o = callLibrary(trianglePoint(1, 0, 1));
  EXPECT_EQ(o.printed, "");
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
  BX_DLL_guided(c.text, c.B, c.N, c.x, c.y, c.trancation, c.expnum, c.mcore, &g.outcome.estimate,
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
  c.trancation = 1;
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
  Table table(2, std::vector<double>(2, 1.0));
  double estimate = 0, error = 0, time = 0, maxError = 0, ess = 0;
  struct Case {
    const char* what;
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
    PrintedByLibrary printed;
    c.call();
    EXPECT_EQ(printed.text(), c.line) << c.what;
    EXPECT_TRUE(std::isnan(estimate)) << c.what;
    EXPECT_TRUE(std::isnan(time)) << c.what;
  }
  std::remove(file.c_str());
}

}  // namespace
