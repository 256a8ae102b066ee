// The compiled half of the Python package brelox (brelox/_brelox).
//
// The package's Python layer checks the types, numbers the vertices and
// shapes the result; this half does what needs the estimator:
//   - the same setting checks and words as the console program;
//   - the estimate on a worker thread with the GIL released, while the
//     calling thread waits in short slices and asks the interpreter for
//     pending signals: an interrupt (Ctrl-C) sets the runners' cancellation
//     flag, the worker is joined, and the interrupt is raised again;
//   - the values of the result, straight from the runners' summaries: each
//     estimate as the nearest float, an exact decimal.Decimal built from the
//     WideFloat's mantissa and exponent, and its log10.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <tbb/global_control.h>

#include "descent/cancellation.hpp"
#include "numeric/parallel_for.hpp"
#include "numeric/wide_float.hpp"
#include "experiments/experiments.hpp"
#include "experiments/request.hpp"
#include "experiments/run_sink.hpp"
#include "graph/edge_list.hpp"

namespace py = pybind11;

namespace {

// How often the waiting thread looks for a pending interrupt: short enough
// for Ctrl-C to feel immediate, long enough to cost nothing.
constexpr std::chrono::milliseconds kSignalPoll{50};

// A graph without edges. The console program estimates it (T = 1); the
// module refuses it, since from Python it is far more often an emptied
// iterator or a wrong file than a question.
class NoEdges : public std::invalid_argument {
 public:
  explicit NoEdges(bool looksLikeEdgeList)
      : std::invalid_argument(
            std::string("The graph has no edges (the Tutte polynomial of a graph without edges is 1)") +
            (looksLikeEdgeList ? "; the file has no 'e u v' lines, yet its lines look like an edge list: "
                                 "input_format='edgelist' reads it as one"
                               : "")) {}
};

using brelox::WorkerThreadsJoined;

// The graph as the Python layer hands it over: a file to read, or edges
// already numbered.
struct GraphInput {
  std::optional<std::string> path;
  brelox::EdgeList edges;
  std::int32_t vertexCount = 0;
  // The file reader's notes, for Python's warnings once the call is back.
  std::vector<std::string>* notes = nullptr;
};

// The runs of keep_runs=True, column by column as NumPy reads them
// (brelox._result builds the structured array): kept without the GIL, as the
// runners hand them over.
class KeptRuns final : public brelox::RunSink {
 public:
  explicit KeptRuns(bool guided) : guided_(guided) {}

  // Under method="auto" the runs are the guided method's when the sweep
  // was not used: their guide column is kept.
  void begin(const brelox::Request& run) override { guided_ = run.method == brelox::Method::guided; }

  void add(const brelox::RunRecord& run) override {
    experiment_.push_back(run.experiment);
    run_.push_back(run.run);
    const double m = run.value.mantissa();
    sign_.push_back(static_cast<std::int8_t>(m > 0.0 ? 1 : m < 0.0 ? -1 : 0));
    log10_.push_back(run.value.log10Abs());
    if (run.guideValue) guide_.push_back(run.guideValue->log10Abs());
  }

  py::dict columns() const {
    py::dict columns;
    columns["experiment"] = bytesOf(experiment_);
    columns["run"] = bytesOf(run_);
    columns["sign"] = bytesOf(sign_);
    columns["log10_abs_value"] = bytesOf(log10_);
    if (guided_) columns["log10_guide_value"] = bytesOf(guide_);
    return columns;
  }

 private:
  template <typename T>
  static py::bytes bytesOf(const std::vector<T>& values) {
    return py::bytes(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T));
  }

  std::vector<std::int32_t> experiment_;
  std::vector<std::int32_t> run_;
  std::vector<std::int8_t> sign_;
  std::vector<double> log10_;
  std::vector<double> guide_;
  bool guided_;
};

brelox::Result estimateOn(GraphInput input, brelox::Request request, const std::atomic<bool>* cancel) {
  const WorkerThreadsJoined joined;
  brelox::Graph graph;
  if (input.path) {
    graph = brelox::readGraph(request);
  } else {
    graph.edges = std::move(input.edges);
    graph.vertexCount = input.vertexCount;
  }
  if (input.notes) *input.notes = graph.notes;
  if (graph.edges.empty()) throw NoEdges(graph.looksLikeEdgeList);
  brelox::throwIfCancelled(cancel);
  request.cancel = cancel;
  return brelox::estimate(request, graph);
}

// Runs work(cancel) on its own thread with the GIL released. The calling
// thread (the interpreter's main thread, where signal handlers run) polls
// for signals; when a handler raises (KeyboardInterrupt), the flag is set,
// the worker joined and that exception raised here.
template <typename Work>
brelox::Result runInterruptibly(Work work) {
  std::atomic<bool> cancel{false};
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  std::optional<brelox::Result> outcome;
  std::exception_ptr failure;
  std::optional<py::error_already_set> interrupt;
  {
    const py::gil_scoped_release released;
    std::thread worker([&] {
      try {
        outcome.emplace(work(&cancel));
      } catch (...) {
        failure = std::current_exception();
      }
      const std::lock_guard<std::mutex> lock(mutex);
      done = true;
      finished.notify_one();
    });
    // Whatever leaves this scope, the worker is stopped and joined first.
    struct Joined {
      std::thread& thread;
      std::atomic<bool>& cancel;
      ~Joined() {
        if (!thread.joinable()) return;
        cancel = true;
        thread.join();
      }
    } joined{worker, cancel};
    std::unique_lock<std::mutex> lock(mutex);
    while (!finished.wait_for(lock, kSignalPoll, [&] { return done; })) {
      if (interrupt) continue;
      lock.unlock();
      {
        const py::gil_scoped_acquire held;
        if (PyErr_CheckSignals() != 0) {
          interrupt.emplace();  // takes the pending exception from the interpreter
          cancel = true;
        }
      }
      lock.lock();
    }
    lock.unlock();
    worker.join();
  }
  if (interrupt) throw std::move(*interrupt);
  if (failure) std::rethrow_exception(failure);
  return std::move(*outcome);
}

// ---- values -------------------------------------------------------------

// The exact value of w. A finite non-zero w is +-M * 2^k with an integer
// M < 2^53 (the mantissa scaled by 2^53), made a Decimal by
// brelox._decimal.exact_decimal.
py::object exactDecimal(brelox::WideFloat w, const py::object& decimal) {
  const double m = w.mantissa();
  if (std::isnan(m)) return decimal(py::str("NaN"));
  if (std::isinf(m)) return decimal(py::str(m > 0 ? "Infinity" : "-Infinity"));
  if (m == 0.0) return decimal(py::str(std::signbit(m) ? "-0" : "0"));
  auto digits = static_cast<std::uint64_t>(std::ldexp(std::fabs(m), 53));
  std::int64_t k = w.exponent() - 53;
  while ((digits & 1u) == 0) {
    digits >>= 1;
    ++k;
  }
  const py::object exact = py::module_::import("brelox._decimal").attr("exact_decimal");
  return exact(m < 0, py::int_(digits), py::int_(k));
}

// (nearest float, exact Decimal, log10 of the absolute value).
py::tuple valueOf(brelox::WideFloat w, const py::object& decimal) {
  return py::make_tuple(w.toDouble(), exactDecimal(w, decimal), w.log10Abs());
}

// A figure that the reports show as null when there is none.
py::object orNone(double value) { return std::isnan(value) ? py::none() : py::object(py::float_(value)); }

py::dict truncatedResult(const brelox::TruncatedSummary& s, const py::object& decimal) {
  py::dict result;
  result["estimate"] = valueOf(s.averageEstimate(), decimal);
  result["re"] = s.averageError();
  result["experiment_re"] = s.totalError();
  result["time"] = s.averageTime;
  py::list experiments;
  for (std::size_t e = 0; e < s.experimentEstimates.size(); ++e) {
    py::dict figures;
    figures["number"] = e + 1;
    figures["estimate"] = valueOf(s.experimentEstimates[e], decimal);
    figures["re"] = s.experimentErrors[e];
    figures["time"] = brelox::reportedSeconds(s.experimentTimes.at(e));
    figures["effective_sample_size"] =
        e < s.experimentEffectiveSampleSizes.size() ? py::object(py::float_(s.experimentEffectiveSampleSizes[e]))
                                                    : py::none();
    experiments.append(figures);
  }
  result["experiments"] = experiments;
  return result;
}

py::dict polynomialResult(const brelox::PolynomialSummary& s, bool hasPoint, const py::object& decimal) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  py::dict result;
  result["estimate"] = hasPoint ? py::object(valueOf(s.averagePointEstimate(), decimal)) : py::none();
  result["re"] = hasPoint ? py::object(py::float_(s.averagePointError())) : py::none();
  result["max_re"] = orNone(s.maxAverageError());
  result["time"] = s.averageTime;
  py::list experiments;
  for (std::size_t e = 0; e < s.experimentTimes.size(); ++e) {
    py::dict figures;
    figures["number"] = e + 1;
    // With N <= 0 no run gave a point value: NaN, as the reports say.
    const bool ran = e < s.experimentEstimates.size();
    figures["estimate"] =
        hasPoint ? py::object(valueOf(ran ? s.experimentEstimates[e] : brelox::WideFloat(nan), decimal)) : py::none();
    figures["re"] = hasPoint ? py::object(py::float_(ran ? s.experimentErrors[e] : nan)) : py::none();
    figures["time"] = brelox::reportedSeconds(s.experimentTimes[e]);
    figures["min_re"] = orNone(s.experimentMinErrors.at(e));
    figures["max_re"] = orNone(s.experimentMaxErrors.at(e));
    figures["effective_sample_size"] =
        e < s.experimentEffectiveSampleSizes.size() ? py::object(py::float_(s.experimentEffectiveSampleSizes[e]))
                                                    : py::none();
    experiments.append(figures);
  }
  result["experiments"] = experiments;
  // The cells with a non-zero mean, as the JSON report lists them:
  // (power of x, power of y, value, RE).
  py::list cells;
  for (const auto& [powers, mean] : s.averageCoefficients.cells) {
    if (mean.isZero()) continue;
    cells.append(py::make_tuple(powers.first, powers.second, valueOf(mean, decimal),
                                s.averageErrors.at(powers.first, powers.second)));
  }
  result["coefficients"] = cells;
  return result;
}

// How a stopping rule ended each experiment's runs, and the intervals:
// added to the figures only when a target RE or a time budget was given.
void addStoppedRuns(py::dict& result, const brelox::Result& outcome, const py::object& decimal) {
  const py::list experiments = result["experiments"];
  for (std::size_t e = 0; e < outcome.runs.size() && e < experiments.size(); ++e) {
    const brelox::ExperimentOutcome& runs = outcome.runs[e];
    py::dict figures = experiments[e];
    figures["runs_made"] = runs.stopped.runs;
    figures["stopped_by"] = brelox::nameOf(runs.stopped.by);
    figures["effective_sample_size"] = runs.effectiveSampleSize;
    // None from fewer than 2 runs, which have no interval.
    figures["interval"] = runs.hasInterval()
                              ? py::object(py::make_tuple(valueOf(runs.lower, decimal), valueOf(runs.upper, decimal)))
                              : py::object(py::none());
  }
  const brelox::Interval interval = brelox::averageInterval(outcome);
  result["interval"] = interval.exists()
                           ? py::object(py::make_tuple(valueOf(interval.lower, decimal), valueOf(interval.upper, decimal)))
                           : py::object(py::none());
}

// ---- the entry ------------------------------------------------------------

brelox::Method methodNamed(const std::string& name) {
  if (const auto method = brelox::methodNamed(name)) return *method;
  throw py::value_error("method must be " + brelox::methodChoices() + ", not '" + name + "'");
}

py::object guidanceOf(const std::optional<brelox::GuidanceUsed>& guidance) {
  if (!guidance) return py::none();
  py::dict g;
  g["selection"] = brelox::nameOf(guidance->selection);
  for (const brelox::NamedFigure& figure : brelox::guideFigures(*guidance)) g[figure.name] = figure.value;
  g["pilot_seconds"] = guidance->pilotSeconds;
  return std::move(g);
}

// The exact method's figures; its values as decimal text, which the Python
// layer turns into int or Fraction without the interpreter's limit on the
// digits of int <-> str conversions.
py::object exactOf(const std::optional<brelox::ExactUsed>& exact) {
  if (!exact) return py::none();
  py::dict e;
  e["ran"] = exact->ran;
  e["width"] = exact->width;
  e["states"] = exact->states;
  e["seconds"] = exact->seconds;
  e["reason"] = exact->reason;
  e["point_only"] = exact->pointOnly;
  e["value"] = exact->value.empty() ? py::object(py::none()) : py::object(py::str(exact->value));
  py::list cells;
  for (const auto& [powers, digits] : exact->coefficients) cells.append(py::make_tuple(powers.first, powers.second, digits));
  e["coefficients"] = cells;
  return std::move(e);
}

// The quantity's figures; an exact count as its digits, which the Python
// layer turns into an int.
py::object quantityOf(const std::optional<brelox::QuantityFigures>& figures, const py::object& decimal) {
  if (!figures) return py::none();
  const brelox::QuantityValue& v = figures->value;
  py::dict q;
  q["name"] = brelox::quantityText(figures->quantity);
  q["value"] = valueOf(v.value, decimal);
  q["exact"] = figures->exact.empty() ? py::object(py::none()) : py::object(py::str(figures->exact));
  q["re"] = v.re;
  q["interval"] = v.interval ? py::object(py::make_tuple(valueOf(v.interval->first, decimal),
                                                         valueOf(v.interval->second, decimal)))
                             : py::object(py::none());
  const bool free = figures->quantity.kind == brelox::QuantityKind::potts ||
                    figures->quantity.kind == brelox::QuantityKind::ising;
  q["ln_z"] = free ? py::object(py::float_(v.lnValue)) : py::object(py::none());
  q["ln_z_per_vertex"] = free ? py::object(py::float_(v.lnPerVertex)) : py::object(py::none());
  q["ln_z_error"] = free ? py::object(py::float_(v.lnError)) : py::object(py::none());
  q["ln_z_per_vertex_error"] = free ? py::object(py::float_(v.lnPerVertexError)) : py::object(py::none());
  return std::move(q);
}

// Numbers arrive checked (32-bit integers, finite coordinates) by the
// Python layer; edges as a flat
// buffer of 32-bit vertex numbers, two per edge.
py::dict run(std::optional<py::bytes> path, std::optional<py::buffer> edges, std::int32_t vertexCount,
             std::optional<double> x, std::optional<double> y, int B, std::optional<int> N, int expnum,
             bool truncated, const std::string& method, std::optional<std::uint64_t> seed, int mcore, bool keepRuns,
             std::optional<double> targetRE, std::optional<double> seconds,
             std::optional<std::string> inputFormat, std::optional<std::string> quantity) {
  brelox::CallSettings settings;
  if (quantity) {
    auto named = brelox::quantityNamed(*quantity);
    if (const std::string* refusal = std::get_if<std::string>(&named)) throw py::value_error(*refusal);
    settings.quantity = std::get<brelox::Quantity>(named);
  }
  if (inputFormat) {
    settings.inputFormat = brelox::inputFormatNamed(*inputFormat);
    if (!settings.inputFormat)
      throw py::value_error("input_format must be " + brelox::inputFormatChoices() + ", not '" + *inputFormat + "'");
  }
  settings.problem.emplace();
  settings.N = N;
  settings.targetRE = targetRE;
  settings.seconds = seconds;
  settings.B = B;
  settings.x = x;
  settings.y = y;
  if (truncated) settings.truncation = 1;
  settings.expnum = expnum;
  settings.mcore = mcore;
  settings.verb = 0;
  settings.seed = seed;
  settings.method = methodNamed(method);
  if (const auto refusal = brelox::checkSettings(settings)) throw py::value_error(*refusal);

  GraphInput graph;
  if (path) {
    graph.path = std::string(*path);
    settings.problem = *graph.path;
  } else if (edges) {
    const py::buffer_info info = edges->request();
    if (info.ndim != 1 || info.itemsize != 4 || info.format != py::format_descriptor<std::int32_t>::format() ||
        info.shape[0] % 2 != 0)
      throw py::type_error("edges must be a flat buffer of 32-bit integers, two per edge");
    const auto* ends = static_cast<const std::int32_t*>(info.ptr);
    graph.edges.reserve(static_cast<std::size_t>(info.shape[0] / 2));
    for (py::ssize_t i = 0; i + 1 < info.shape[0]; i += 2) graph.edges.emplace_back(ends[i], ends[i + 1]);
    graph.vertexCount = vertexCount;
  } else {
    throw py::type_error("a path or edges is needed");
  }

  std::vector<std::string> notes;
  graph.notes = &notes;
  brelox::Request request = brelox::requestOf(settings);
  KeptRuns kept(request.method == brelox::Method::guided);
  if (keepRuns) request.runs = &kept;
  const brelox::Result outcome = runInterruptibly([&](const std::atomic<bool>* cancel) {
    return estimateOn(std::move(graph), request, cancel);
  });

  for (const std::string& note : notes)
    if (PyErr_WarnEx(PyExc_UserWarning, note.c_str(), 1) != 0) throw py::error_already_set();

  const py::object decimal = py::module_::import("decimal").attr("Decimal");
  py::dict result = outcome.mode == brelox::Mode::truncated
                        ? truncatedResult(outcome.truncated, decimal)
                        : polynomialResult(outcome.polynomial, request.hasPoint, decimal);
  result["seed"] = py::int_(outcome.seed);
  result["edges"] = outcome.edgeCount;
  result["vertices"] = outcome.vertexCount;
  result["guidance"] = guidanceOf(outcome.guidance);
  result["exact"] = exactOf(outcome.exact);
  if (outcome.frontier) {
    py::dict f;
    f["input_edges"] = outcome.frontier->inputEdges;
    f["block_edges"] = outcome.frontier->blockEdges;
    f["blocks"] = outcome.frontier->blocks;
    f["sampled_blocks"] = outcome.frontier->sampledBlocks;
    f["width"] = outcome.frontier->width;
    f["gamma"] = outcome.frontier->gamma;
    f["pilot_seconds"] = outcome.frontier->pilotSeconds;
    result["frontier"] = f;
  }
  result["runs"] = keepRuns ? py::object(kept.columns()) : py::none();
  result["quantity"] = quantityOf(outcome.quantity, decimal);
  result["point"] = py::make_tuple(request.x, request.y);
  result["truncated"] = request.mode == brelox::Mode::truncated;
  if (outcome.inRounds) addStoppedRuns(result, outcome, decimal);
  return result;
}

}  // namespace

PYBIND11_MODULE(_brelox, m) {
  m.doc() = "The compiled part of brelox; use brelox.estimate.";
  static py::exception<brelox::GraphFileError> graphFileError(m, "GraphFileError", PyExc_OSError);
  // A file name need not be UTF-8 (a name with a lone surrogate comes here
  // as its surrogateescape bytes): those bytes are escaped in the message.
  py::register_exception_translator([](std::exception_ptr failure) {
    try {
      if (failure) std::rethrow_exception(failure);
    } catch (const brelox::RequestRefused& e) {
      PyErr_SetString(PyExc_ValueError, e.what());
    } catch (const brelox::GraphFormatError& e) {
      const std::string what = e.what();
      py::object message = py::reinterpret_steal<py::object>(
          PyUnicode_DecodeUTF8(what.data(), static_cast<Py_ssize_t>(what.size()), "backslashreplace"));
      PyErr_SetObject(PyExc_ValueError, message.ptr());
    } catch (const brelox::GraphFileError& e) {
      const std::string what = e.what();
      py::object message = py::reinterpret_steal<py::object>(
          PyUnicode_DecodeUTF8(what.data(), static_cast<Py_ssize_t>(what.size()), "backslashreplace"));
      PyErr_SetObject(graphFileError.ptr(), message.ptr());
    }
  });
  m.attr("METHODS") = py::tuple(py::cast(brelox::methodNames()));
  m.attr("METHOD_CHOICES") = brelox::methodChoices();
  m.def("run", &run, py::arg("path"), py::arg("edges"), py::arg("vertex_count"), py::arg("x"), py::arg("y"),
        py::arg("B"), py::arg("N"), py::arg("experiments"), py::arg("truncated"), py::arg("method"),
        py::arg("seed"), py::arg("mcore"), py::arg("keep_runs") = false, py::arg("target_re") = py::none(),
        py::arg("seconds") = py::none(), py::arg("input_format") = py::none(),
        py::arg("quantity") = py::none(),
        "Runs the estimate on a graph file (path, bytes) or on numbered edges (a flat int32 buffer) "
        "and returns its figures as a dict; brelox.estimate is the documented entry.");
}
