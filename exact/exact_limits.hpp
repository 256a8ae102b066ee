#pragma once
// What one exact sweep may use, and the exceptions that say it would not
// fit or did not finish in time.

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace brelox {

// Most active vertices one state can describe (5-bit labels, 128-bit key).
constexpr std::int32_t kMaxWidth = 25;

// Thrown, before any large allocation, when the sweep would need more
// states or memory than allowed. what() is one line, e.g.
// "frontier width 23: exact evaluation would need about 4.4e+15 states; use --method guided".
class ExactTooLarge : public std::runtime_error {
 public:
  explicit ExactTooLarge(const std::string& message) : std::runtime_error(message) {}
};

// Thrown between two edge steps when the sweep passes ExactLimits::deadline.
// what() is one line: "the exact sweep did not finish within S s".
class ExactOutOfTime : public std::runtime_error {
 public:
  explicit ExactOutOfTime(const std::string& message) : std::runtime_error(message) {}
};

// Limits of one exact evaluation. Defaults: 20 million states in one step
// and 4 GiB for the states of one step (old and new) and its list of
// children: what a shared machine can give one run. They bound memory; a
// caller with a time budget compares ExactPlan::estimatedSeconds, and may
// set a deadline, which the sweep checks between its edge steps.
struct ExactLimits {
  double maxStates = 2e7;
  double maxBytes = 4.0 * 1024 * 1024 * 1024;
  std::optional<std::chrono::steady_clock::time_point> deadline;
  double seconds = 0;  // the time the deadline allows, for the message
  // Checks each step, before its children are listed, with the most new
  // states it can have (two per old state): a sweep that may not fit is
  // given up before it allocates (for a caller that has another method).
  bool boundAhead = false;
};

}  // namespace brelox
