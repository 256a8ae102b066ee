#pragma once
// One request for every entry point.
//
// The console program, brelox-mpi, the estimator library and the Python
// module each receive settings in their own shape: options that were typed
// or not, doubles where -1 stands for a coordinate left out, Python
// arguments that are None. Each turns what it received into CallSettings, whose
// empty fields were not given, and the rest is said here once: which
// combinations are refused and with what words, which coordinates make a
// point, what the names of the methods and formats are, and which seed an
// unseeded call draws from. What comes out, a Request, is what the runners
// take; every surface reads back one Result (experiments.hpp).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "experiments/quantity.hpp"
#include "graph/edge_list.hpp"

namespace brelox {

class ProcessGroup;
class RunSink;

static_assert(sizeof(int) == 4, "the settings are 32-bit integers");

// polynomial: the whole coefficient table, and the value at a point when one
// is given; truncated: one point value at x = 0 or y = 0, dropping every
// state worth 0 there.
enum class Mode { polynomial, truncated };

// uniform: the budgeted descent keeps children uniformly at random;
// guided: by importance, with a look-ahead (descent/guided_descent.hpp);
// exact: no runs, the frontier sweep (exact/frontier_exact.hpp);
// automatic ("auto"): exact where the sweep fits a time budget, else guided;
// frontier: runs of sampled frontier states at one point, after exact
// reductions (sweep/sampled_sweep.hpp, experiments/frontier_runs.hpp).
enum class Method { uniform, guided, exact, automatic, frontier };

enum class ReportFormat { text, json };

// What stopped an experiment's runs (experiments/stopping_rule.hpp).
enum class StoppedBy { runs, target, time, interrupt };

// How the guided method selected (GuidanceUsed in experiments/result.hpp):
// exact: a look-ahead exact at the point asked; fixed: exact only at the
// point it is guided by; fitted: by the pilot's fit; uniform: the pilot
// handed the runs back to uniform selection; none: no runs to make.
enum class GuidanceSelection { exact, fitted, uniform, fixed, none };

// The one table of each name, for every surface, report and message.
const char* nameOf(Mode mode);
const char* nameOf(Method method);
const char* nameOf(ReportFormat format);
const char* nameOf(StoppedBy reason);
const char* nameOf(GuidanceSelection selection);
std::optional<Method> methodNamed(const std::string& name);
std::optional<ReportFormat> formatNamed(const std::string& name);
// Every method's name, in the table's order, and "'uniform' or 'guided'"
// for messages that list them.
std::vector<std::string> methodNames();
std::string methodChoices();

// The settings of one call as an entry point received them: a field that
// is empty was not given. The checks depend on what was given, not only on
// the values: an explicit --trancation 0 still demands a consistent point,
// and a coordinate given is a point whatever its value, -1 included.
struct CallSettings {
  std::optional<std::string> problem;
  std::optional<int> N;  // empty: 1000, or no bound under a stopping rule
  std::optional<int> B;  // empty: 10 (only the exact method runs without one)
  std::optional<double> x;
  std::optional<double> y;
  std::optional<int> truncation;  // not 0: the truncated mode
  int verb = 1;
  int expnum = 1;
  int mcore = 1;
  std::optional<std::uint64_t> seed;  // empty: the clock's
  ReportFormat format = ReportFormat::text;
  bool progress = false;
  Method method = Method::uniform;
  // Runs in rounds until the RE is at most this (with enough effective
  // runs), or until the time budget of the whole call; either makes N an
  // upper bound that need not be given.
  std::optional<double> targetRE;
  std::optional<double> seconds;
  // Empty: by the file's name (inputFormatOfName).
  std::optional<InputFormat> inputFormat;
  // A named quantity: it sets the point and the mode itself, so it is
  // refused beside x, y or truncation.
  std::optional<Quantity> quantity;

  int runs() const { return N.value_or(1000); }
  int budget() const { return B.value_or(10); }
  bool truncated() const { return truncation.value_or(0) != 0; }
};

// Who receives a refusal: the console reads a stopping rule's setting as
// text and names the option; the library and Python name the setting.
enum class Surface { console, library };

// Whether a target RE or a time budget is one: a finite number above 0.
bool isPositiveNumber(double value);
// The refusal of a target RE (targetRE) or a time budget (otherwise) that
// is not a positive number, in the words of the surface; text is what the
// console was given.
std::string notPositiveRefusal(bool targetRE, Surface surface, const std::string& text = "");

// The first refusal that applies, as the one-line message to print (no line
// break), or nothing when the combination may run.
std::optional<std::string> checkSettings(const CallSettings& settings);

// The settings with the point and the mode of their quantity filled in
// (x, y and truncation), as the checks after the quantity's own and the
// banner read them; the settings unchanged without a quantity.
CallSettings withQuantityPoint(CallSettings settings);

// What the runners take: the checked settings, the mode and point decided,
// the seed chosen.
struct Request {
  std::string problem;  // the graph file as given; reports name it
  InputFormat inputFormat = InputFormat::original;
  Mode mode = Mode::polynomial;
  double x = -1;
  double y = -1;
  // The polynomial mode evaluates (x, y) when set, whatever the values; the
  // truncated mode always has its point.
  bool hasPoint = false;
  int B = 10;
  int N = 1000;
  int expnum = 1;
  int verb = 1;
  int mcore = 1;
  Method method = Method::uniform;
  std::uint64_t seed = 0;
  std::optional<double> targetRE;
  std::optional<double> seconds;  // as given
  // When the call's time budget ends: its start (the request's making)
  // plus seconds.
  std::optional<std::chrono::steady_clock::time_point> deadline;
  bool runsGiven = true;  // N was given, not left open by a stopping rule
  // When set, the runs stop between runs and between depths by throwing
  // Cancelled.
  const std::atomic<bool>* cancel = nullptr;
  // A cancel then ends the runs, not the call: the experiment in hand is
  // reported with the runs made (stopped by an interrupt), and the
  // experiments after it are not made. A process of a group cannot stop
  // alone, so there a cancel ends the call as ever.
  bool interruptible = false;
  bool progress = false;  // a progress line (the console program: on standard error)
  // When set, this process makes only its block of each experiment's runs
  // and the group's statistics are combined on its first process, whose
  // result alone is the whole call's (experiments/process_group.hpp).
  ProcessGroup* group = nullptr;
  // When set, every run is handed to it as it is combined, in run order
  // (experiments/run_sink.hpp); nothing is kept otherwise.
  RunSink* runs = nullptr;
  // Set by the runners from the graph: the value the stopping rule watches
  // is 0 whatever the runs (T(G; 0, 0) with an edge, T(G; 0, y) with a
  // bridge, T(G; x, 0) with a loop). Only then do runs that are all 0 end
  // the runs, and give the interval [0, 0].
  bool zeroByTheory = false;
  // The quantity asked, whose point and mode are the request's; the result
  // then carries its figures (experiments/result.hpp).
  std::optional<Quantity> quantity;
};

// The request of settings that passed checkSettings: truncated mode when
// truncation is not 0; a point when both coordinates were given; the seed
// as given, else the clock's; N without bound when a stopping rule is given
// without it.
Request requestOf(const CallSettings& settings);

// A request that cannot be carried out as asked, found only once the graph
// is known (the exact method over its limits, a budget whose states cannot
// fit in memory): what() is the one line that says why.
class RequestRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A coordinate as typed: a real number in C++'s or Python's notation (2,
// -1, +2.5, 1e-3, -.75), surrounding spaces allowed; nothing for text that
// is not one number or for NaN and infinities.
std::optional<double> realNumberIn(const std::string& text);
// The refusal of a coordinate that is not a finite real number.
std::string coordinateRefusal(const char* name, const std::string& text);
// A coordinate as reports print it: a whole number in the 32-bit range as
// that integer (what the integer settings always printed), any other value
// in the shortest form that reads back as the same double.
std::string coordinateText(double value);
// Whether the coordinate prints as an integer (JSON writes it as one).
bool isWholeCoordinate(double value);

// What a request's point means, decided here alone from its mode and
// coordinates; the runners, the pilot, the memory check and the exact
// method read it rather than work it out again.
struct PointMeaning {
  // A value at (x, y) is asked: the truncated mode, or a point given. The
  // value the stopping rule watches is then that value, else T(1, 1).
  bool asked = false;
  // The asked point has a negative coordinate: there runs, and the leaves
  // of a run, take both signs and may cancel.
  bool isSigned = false;
  // The point whose values guide the selection: the asked point in
  // absolute values in the truncated mode, a positive asked point in the
  // polynomial mode, else (1, 1).
  double guideX = 1.0;
  double guideY = 1.0;
  // The guiding point is the point whose value is asked ((1, 1) when none
  // is): a look-ahead exact at one is exact at the other.
  bool guidesTheAskedPoint = false;
};
PointMeaning pointMeaningOf(const Request& r);

// The seed of a call that was given none: the time in seconds.
std::uint64_t clockSeed();

}  // namespace brelox
