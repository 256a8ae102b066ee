// The recurrence defect is 0 exactly for a look-ahead that satisfies the
// deletion-contraction recurrence on the recorded states, and the minimiser
// finds such a look-ahead from a start away from it.

#include "pilot/recurrence_fit.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace brelox {
namespace {

StateFeatures core(std::int32_t rank, std::int32_t nullity) {
  StateFeatures f;
  f.coreRank = rank;
  f.coreNullity = nullity;
  return f;
}

// States of rank r and nullity n whose branching edge is ordinary: deleting
// it lowers the nullity, contracting it the rank.
std::vector<ExpansionRecord> ordinaryExpansions() {
  std::vector<ExpansionRecord> records;
  for (int r = 2; r < 6; ++r) {
    for (int n = 1; n < 4; ++n) {
      ExpansionRecord record;
      record.parent = core(r, n);
      record.children[0] = core(r, n - 1);
      record.children[1] = core(r - 1, n);
      records.push_back(record);
    }
  }
  return records;
}

GuidanceModel rankNullityModel(double x, double y) {
  GuidanceModel m;
  m.tauPower = 0.0;
  m.logAlpha = std::log(x);
  m.logBeta = std::log(y);
  return m;
}

TEST(RecurrenceDefect, IsZeroOnTheHyperbolaAndPositiveOffIt) {
  const RecurrenceDefect defect(ordinaryExpansions());
  // x^r y^n satisfies h = h(n - 1) + h(r - 1) exactly when 1/x + 1/y = 1.
  EXPECT_NEAR(defect(rankNullityModel(2.0, 2.0)), 0.0, 1e-24);
  EXPECT_NEAR(defect(rankNullityModel(3.0, 1.5)), 0.0, 1e-24);
  EXPECT_GT(defect(rankNullityModel(2.0, 3.0)), 0.01);
  EXPECT_GT(defect(rankNullityModel(1.0, 1.0)), 0.01);
}

TEST(RecurrenceDefect, ChildrenWorthNothingDoNotCount) {
  std::vector<ExpansionRecord> records = ordinaryExpansions();
  // A record whose children were both dropped says nothing; one with a
  // single counted child asks h(child) = h(parent).
  ExpansionRecord dropped = records.front();
  dropped.counted[0] = dropped.counted[1] = false;
  EXPECT_TRUE(RecurrenceDefect({dropped}).empty());
  ExpansionRecord single;
  single.parent = core(3, 1);
  single.children[0] = core(3, 0);
  single.counted[1] = false;
  const RecurrenceDefect onlyDeletion({single, dropped});
  EXPECT_FALSE(onlyDeletion.empty());
  EXPECT_NEAR(onlyDeletion(rankNullityModel(2.0, 1.0)), 0.0, 1e-24);
}

TEST(MinimiseDefect, FindsAModelThatSatisfiesTheRecurrence) {
  const RecurrenceDefect defect(ordinaryExpansions());
  GuidanceModel base;
  const FitParameters fitted = minimiseDefect(defect, base, {0.0, 0.1, 0.1, 0.0}, false);
  EXPECT_EQ(fitted[0], 0.0);  // no tau to weigh
  GuidanceModel m = base;
  m.tauPower = fitted[0];
  m.logAlpha = fitted[1];
  m.logBeta = fitted[2];
  EXPECT_LT(defect(m), 1e-6);
  EXPECT_NEAR(std::exp(-fitted[1]) + std::exp(-fitted[2]), 1.0, 1e-3);
}

// Contractions that keep the nullity, and states whose contraction is worth
// nothing (at y = 0): beta = 1 and alpha -> infinity satisfy every record
// ever more closely, a guide that would never keep a contraction. The fit
// stops at its range's edge, which marks it as gone that way; a well-posed
// fit stays inside.
TEST(MinimiseDefect, ADegenerateFitEndsOnTheEdgeOfItsRange) {
  std::vector<ExpansionRecord> records;
  for (int r = 2; r < 6; ++r) {
    for (int n = 1; n < 4; ++n) {
      ExpansionRecord both;
      both.parent = core(r, n);
      both.children[0] = core(r, n - 1);
      both.children[1] = core(r - 1, n - 1);
      ExpansionRecord deletionOnly = both;
      deletionOnly.counted[1] = false;
      records.push_back(both);
      records.push_back(deletionOnly);
    }
  }
  GuidanceModel base;
  base.logX = std::log(2.0);
  const FitParameters degenerate =
      minimiseDefect(RecurrenceDefect(records), base, {0.0, std::log(2.0), 0.0, 0.0}, false);
  EXPECT_LE(degenerate[1], base.logX + kFitRange);
  EXPECT_GT(degenerate[1], base.logX + kFitRange - 0.01);
  EXPECT_FALSE(withinFitRange(degenerate, base));

  const FitParameters posed =
      minimiseDefect(RecurrenceDefect(ordinaryExpansions()), base, {0.0, 0.1, 0.1, 0.0}, false);
  EXPECT_TRUE(withinFitRange(posed, base));
}

// At y = 0 a state's parallel class is worth one edge: deleting one of its
// edges (the contraction, a loop, worth nothing) leaves the value as it was
// though the nullity falls. Rank and nullity alone cannot say so beside
// ordinary expansions (it takes beta = 1 there, and alpha -> infinity); the
// simple graph's nullity, which the parallel term reads, can, with no
// discount of tau (there is none here).
TEST(MinimiseDefect, TheParallelTermFitsWhatRankAndNullityCannot) {
  std::vector<ExpansionRecord> records = ordinaryExpansions();
  for (int r = 2; r < 6; ++r) {
    for (int p = 1; p < 4; ++p) {
      ExpansionRecord twinDeleted;
      twinDeleted.parent = core(r, 3);
      twinDeleted.parent.coreParallel = p;
      twinDeleted.children[0] = core(r, 2);
      twinDeleted.children[0].coreParallel = p - 1;
      twinDeleted.counted[1] = false;
      records.push_back(twinDeleted);
    }
  }
  const RecurrenceDefect defect(records);
  GuidanceModel base;
  const FitParameters without = minimiseDefect(defect, base, {0.0, 0.1, 0.1, 0.0}, false);
  EXPECT_GT(defect(withParameters(base, without)), 1e-4);
  base.parallelTerm = true;
  const FitParameters with = minimiseDefect(defect, base, {0.0, 0.1, 0.1, 0.3}, false);
  EXPECT_LT(defect(withParameters(base, with)), 1e-6);
  EXPECT_NEAR(with[3], 0.0, 1e-3);
  EXPECT_NEAR(std::exp(-with[1]) + std::exp(-with[2]), 1.0, 1e-3);
  EXPECT_TRUE(withinFitRange(with, base));
}

}  // namespace
}  // namespace brelox
