#pragma once
// The runs one by one, for a caller that wants to look at them.
//
// The reports see two numbers per experiment, its mean and RE; whether to
// trust them is seen in the runs themselves: has the running mean settled,
// do a few runs carry it? A Request with a RunSink hands every run to it as
// the runners combine it, in run order, and keeps nothing: what the sink
// keeps is the caller's choice (the console program writes a line and
// forgets it, Python keeps them all). Without a sink nothing changes.

#include <optional>

#include "numeric/wide_float.hpp"

namespace brelox {

struct Request;

// One run as the runners combined it.
struct RunRecord {
  int experiment = 0;  // 1..expnum
  int run = 0;         // 0..N-1, the number that seeds its generator
  // The run's point value; in the polynomial mode without a point its
  // T(1, 1), the sum of its coefficients.
  WideFloat value;
  // The guided method: the run's value at the point that guides the
  // selection, whose spread the effective sample size describes (in the
  // truncated mode, value itself).
  std::optional<WideFloat> guideValue;
};

class RunSink {
 public:
  virtual ~RunSink() = default;
  // Called once before the first run with the request as it is run: under
  // --method auto the method actually used (guided where the sweep did
  // not fit), so that the sink can lay out its columns for it. Not called
  // when no run is made (the exact method).
  virtual void begin(const Request& run) { (void)run; }
  // Called once per run, experiment by experiment in run order, on one
  // thread at a time. With a process group the first process's sink gets
  // every process's runs (experiments/group_runs.hpp); the others' sinks
  // are not called.
  virtual void add(const RunRecord& run) = 0;
};

}  // namespace brelox
