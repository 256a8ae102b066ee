#pragma once
// The runs as CSV, one line per run, as --runs-out writes them:
//
//   # brelox runs {"mode":"truncated","problem":"k6.txt","N":100,...}
//   experiment,run,sign,log10_abs_value[,log10_guide_value]
//   1,0,1,2.7466...[,2.7466...]
//
// The first line is a comment holding the call's settings as the JSON
// report's settings object (with the mode, and x and y null without a
// point), so the runs can be drawn and titled without the command line.
// sign is -1, 0 or 1 and the value is given by the log10 of its absolute
// value (-inf for 0): a run's value may lie far beyond the range of a
// double. log10_guide_value is the guided method's only (RunRecord).
// Numbers are written in their shortest form that reads back to the same
// double, so the runs' mean reproduces the reported estimate.

#include <iosfwd>
#include <string>

#include "experiments/request.hpp"
#include "experiments/run_sink.hpp"

namespace brelox {

// The column names, comma-separated, without a line break.
std::string runsCsvHeader(Method method);

class RunsCsv final : public RunSink {
 public:
  // Writes the settings line and the header.
  RunsCsv(std::ostream& os, const Request& request);
  // The settings line of request, the header of the method the runs are
  // made by (under --method auto: guided when the sweep was not used).
  RunsCsv(std::ostream& os, const Request& request, Method columns);
  void add(const RunRecord& run) override;

 private:
  std::ostream& os_;
};

}  // namespace brelox
