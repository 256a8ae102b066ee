#include "experiments/runs_csv.hpp"

#include <charconv>
#include <cmath>
#include <ostream>

#include <nlohmann/json.hpp>

#include "experiments/json_report.hpp"

namespace brelox {

namespace {

// The shortest decimal that reads back to the same double; C's words for
// the values that are not numbers, which Python and NumPy read.
void writeNumber(std::ostream& os, double value) {
  if (std::isnan(value)) {
    os << "nan";
    return;
  }
  if (std::isinf(value)) {
    os << (value < 0 ? "-inf" : "inf");
    return;
  }
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  os.write(text, end - text);
}

int signOf(WideFloat value) {
  const double m = value.mantissa();
  return m > 0.0 ? 1 : m < 0.0 ? -1 : 0;
}

}  // namespace

std::string runsCsvHeader(Method method) {
  std::string header = "experiment,run,sign,log10_abs_value";
  if (method == Method::guided) header += ",log10_guide_value";
  return header;
}

RunsCsv::RunsCsv(std::ostream& os, const Request& r) : RunsCsv(os, r, r.method) {}

RunsCsv::RunsCsv(std::ostream& os, const Request& r, Method columns) : os_(os) {
  const nlohmann::ordered_json settings = settingsJson(r, SettingsEcho::runsFile);
  // A file name that is not UTF-8 is written with its bad bytes replaced,
  // as the JSON report writes it.
  os_ << "# brelox runs " << settings.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n'
      << runsCsvHeader(columns) << '\n';
}

void RunsCsv::add(const RunRecord& run) {
  os_ << run.experiment << ',' << run.run << ',' << signOf(run.value) << ',';
  writeNumber(os_, run.value.log10Abs());
  if (run.guideValue) {
    os_ << ',';
    writeNumber(os_, run.guideValue->log10Abs());
  }
  os_ << '\n';
}

}  // namespace brelox
