/*
 * Turns the command line into a checked request, hands it to a runner and turns the outcome into
 * an exit status. The arguments are parsed into a variables map, notifiers copy them into one
 * CallSettings, and the checked settings become the request, with the runs file and the banner
 * prepared before the runner starts. The default runner reads the graph, lets Ctrl-C cancel the
 * estimate and prints a text or JSON report. Failures travel as exceptions to a single place,
 * which picks the message, and a last flush of the output can still turn success into status 1.
 */
#include "cli/options.hpp"

#include <atomic>
#include <charconv>
#include <csignal>
#include <exception>
#include <iostream>
#include <optional>
#include <locale>
#include <new>
#include <ostream>
#include <sstream>
#include <type_traits>

#include <boost/program_options/detail/utf8_codecvt_facet.hpp>
#include <boost/program_options/errors.hpp>
#include <boost/program_options/parsers.hpp>
#include <boost/program_options/value_semantic.hpp>
#include <boost/program_options/variables_map.hpp>

#include "descent/cancellation.hpp"
#include "experiments/experiments.hpp"
#include "experiments/json_report.hpp"
#include "experiments/process_group.hpp"
#include "experiments/reports.hpp"
#include "cli/runs_file.hpp"
#include "graph/edge_list.hpp"

namespace po = boost::program_options;

namespace brelox {

const char* const kNotEnoughMemory = "Not enough memory";
const char* const kLostOutput = "brelox: the output could not be written";

const char* const kUsageLine =
    " (Usage example: Brelox.exe --problem diamond.txt --B=1 --N=1000 --x 0 --y 1 "
    "--trancation 1 --expnum 10 --verb 1 --mcore 1)";

namespace {

const std::string kCaptionRule(63, '*');

// The library prints a colon and a line break after the caption, so the text ends without either.
std::string caption() {
  return " \n " + kCaptionRule + " \n" +
         " Brelox package for Tutte Polynomial estimation. \n " + kCaptionRule + " \n" +
         " Allowed options";
}

// The values of the options added after the original ten, each checked by
// the options library's validation hook, so a bad value is a parse error
// like a bad number.
struct SeedValue {
  std::uint64_t value;
};
struct FormatValue {
  ReportFormat value;
};
struct MethodValue {
  Method value;
};
struct InputFormatValue {
  InputFormat value;
};

// Throws when the option was already given, as in "--seed 1 --seed 2", or when it does not have
// exactly one value. The returned reference points into values and lives no longer than they do.
const std::string& singleValue(const boost::any& target, const std::vector<std::string>& values) {
  po::validators::check_first_occurrence(target);
  return po::validators::get_single_string(values);
}

// Decimal digits only: the library's own conversion would take "-1" as
// 2^64 - 1.
void validate(boost::any& target, const std::vector<std::string>& values, SeedValue*, int) {
  const std::string& text = singleValue(target, values);
  std::uint64_t seed = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, seed);
  // The emptiness test comes first because front() needs a character. A number must use up the
  // whole text: "12x" stops at the x, so stop != end, and 18446744073709551616 sets error because
  // it is one past the largest 64-bit value.
  if (text.empty() || text.front() == '+' || error != std::errc() || stop != end)
    throw po::invalid_option_value(text);
  target = SeedValue{seed};
}

// The library calls validate with a null pointer of the option's value type, and that third
// parameter only selects the overload. It is found through the namespace of MethodValue, so the
// wrapper and its validate must stay in the same one.
void validate(boost::any& target, const std::vector<std::string>& values, MethodValue*, int) {
  const std::string& text = singleValue(target, values);
  const std::optional<Method> method = methodNamed(text);
  if (!method) throw po::invalid_option_value(text);
  target = MethodValue{*method};
}

void validate(boost::any& target, const std::vector<std::string>& values, FormatValue*, int) {
  const std::string& text = singleValue(target, values);
  const std::optional<ReportFormat> format = formatNamed(text);
  if (!format) throw po::invalid_option_value(text);
  target = FormatValue{*format};
}

void validate(boost::any& target, const std::vector<std::string>& values, InputFormatValue*, int) {
  const std::string& text = singleValue(target, values);
  const std::optional<InputFormat> format = inputFormatNamed(text);
  if (!format) throw po::invalid_option_value(text);
  target = InputFormatValue{*format};
}

// A coordinate that is not a number is refused in its own words rather than
// with the help text: it is the one option whose notation users vary.
std::function<void(const std::string&)> coordinateInto(std::optional<double>& target, const char* name) {
  // The lambda keeps a reference to target and the bare name pointer, so both must outlive the
  // options description that stores it. It runs in po::notify, not while the arguments are parsed.
  return [&target, name](const std::string& text) {
    const std::optional<double> value = realNumberIn(text);
    if (!value) throw RequestRefused(coordinateRefusal(name, text));
    target = *value;
  };
}

// A positive real setting; its own words when it is not one.
std::function<void(const std::string&)> positiveInto(std::optional<double>& target, const char* name) {
  return [&target, name](const std::string& text) {
    const std::optional<double> value = realNumberIn(text);
    // The parse result is tested first, since *value may be read only when there is one. The name
    // is wrapped in a std::string to compare characters; two const char* would compare addresses.
    if (!value || !isPositiveNumber(*value))
      throw RequestRefused(notPositiveRefusal(std::string(name) == "target-re", Surface::console, text));
    target = *value;
  };
}

// A quantity that is not one is refused in its own words, naming the reason.
std::function<void(const std::string&)> quantityInto(std::optional<Quantity>& target) {
  return [&target](const std::string& text) {
    auto named = quantityNamed(text);
    // quantityNamed answers with one of two alternatives: a string is the reason for refusing,
    // otherwise it holds the Quantity. Testing for the string first keeps the std::get below from
    // throwing.
    if (const std::string* refusal = std::get_if<std::string>(&named)) throw RequestRefused(*refusal);
    target = std::get<Quantity>(named);
  };
}

// For wide arguments the library converts every value to UTF-8 and then to
// the narrow encoding of the global locale; a UTF-8 global locale for that
// moment keeps problem in UTF-8 whatever the user's code page.
class ScopedUtf8Locale {
 public:
  // The new locale takes ownership of the facet, so nothing here deletes it. std::locale::global
  // returns the locale it replaces, which is what previous_ keeps for the destructor.
  ScopedUtf8Locale()
      : previous_(std::locale::global(
            std::locale(std::locale(), new po::detail::utf8_codecvt_facet))) {}
  ~ScopedUtf8Locale() { std::locale::global(previous_); }
  ScopedUtf8Locale(const ScopedUtf8Locale&) = delete;
  ScopedUtf8Locale& operator=(const ScopedUtf8Locale&) = delete;

 private:
  std::locale previous_;
};

template <typename Char>
void storeArguments(int argc, const Char* const argv[], const po::options_description& description,
                    po::variables_map& map) {
  if constexpr (std::is_same_v<Char, wchar_t>) {
    // The guard must cover the store as well as the parse, because values are converted to the
    // narrow encoding while they are being stored. It also restores the locale when either of them
    // throws.
    const ScopedUtf8Locale utf8;
    po::store(po::parse_command_line(argc, argv, description), map);
  } else {
    po::store(po::parse_command_line(argc, argv, description), map);
  }
}

template <typename Char>
int dispatch(int argc, const Char* const argv[], std::ostream& out, std::ostream& err, const Runner& runner,
             const RunsFileOpener& openRuns) {
  // Declared before description, whose notifiers hold references to these fields, so that the
  // settings are destroyed after it.
  CallSettings settings;
  const po::options_description description = makeOptionsDescription(settings);
  try {
    po::variables_map map;
    storeArguments(argc, argv, description, map);
    // Storing checks the typed values but leaves settings untouched; the notifiers fill them here.
    // With "--x abc --seed -1" the seed therefore fails first, in the store, and the user gets the
    // help instead of the refusal of x.
    po::notify(map);

    // An empty map means that no option was given at all, which works only while no option has a
    // default value. Asking for help also ends with status 1.
    if (map.count("help") != 0 || map.empty()) {
      out << description << std::endl << kUsageLine << std::endl;
      return 1;
    }
    if (const auto refusal = checkSettings(settings)) {
      out << *refusal << std::endl;
      return 1;
    }
    // This option takes no value and has no notifier, so its presence in the map is the only sign
    // of it.
    settings.progress = map.count("progress") != 0;
    // The banner shows the point and the mode the quantity set.
    settings = withQuantityPoint(settings);
    // Built after the quantity has been applied, so the request and the banner describe the same
    // point and mode.
    Request request = requestOf(settings);
    // Refused before any run, and before the banner, like a setting.
    std::unique_ptr<RunsFile> runsFile;
    std::string runsPath;
    if (map.count("runs-out") != 0) {
      runsPath = map["runs-out"].as<std::string>();
      RunsFileRefusal why = RunsFileRefusal::none;
      runsFile = openRuns(runsPath, request, why);
      if (!runsFile) {
        out << runsFileRefusal(runsPath, why) << std::endl;
        return 1;
      }
      // The request only borrows the file. This function keeps ownership, so the file outlives the
      // run and can be asked afterwards whether it was written.
      request.runs = runsFile.get();
    }
    // A JSON document is all that standard output carries.
    if (settings.format == ReportFormat::text) out << modeBanner(settings) << std::flush;
    // Nobody would see the report: no point in computing it.
    if (!out) return 1;
    // The request is moved away here and must not be read afterwards; runsFile and runsPath stay
    // usable for the check that follows.
    runner(std::move(request), settings.format);
    if (runsFile && !runsFile->written()) {
      err << runsFileLost(runsPath) << std::endl;
      return 1;
    }
  } catch (const GraphFileError&) {
    out << "Error in openening file" << std::flush;
    return 1;
  } catch (const GraphFormatError& e) {
    out << e.what() << std::endl;
    return 1;
  } catch (const FailureReported&) {
    // This handler has to stand before the one for std::exception, the base of FailureReported;
    // otherwise the help would be printed after a report that already holds its error.
    return 1;
  } catch (const RequestRefused& e) {
    out << e.what() << std::endl;
    return 1;
  } catch (const std::bad_alloc&) {
    out << kNotEnoughMemory << std::endl;
    return 1;
  } catch (const std::exception&) {
    // The library's own message is deliberately withheld: the user gets the help.
    out << description << std::endl;
    return 1;
  }
  return 0;
}

template <typename Char>
int run(int argc, const Char* const argv[], std::ostream& out, std::ostream& err, const Runner& runner,
        const RunsFileOpener& openRuns) {
  const int status = dispatch(argc, argv, out, err, runner, openRuns);
  // Flushing comes before the test because a full disk may show only when buffered text is really
  // written. Every path of dispatch passes here, including its silent return when the banner could
  // not be printed, so the loss is told once, on err.
  out.flush();
  if (!out) {
    err << kLostOutput << std::endl;
    return 1;
  }
  return status;
}

// An option that is given sets its field; one not given leaves it empty.
template <typename Value>
po::typed_value<Value>* into(std::optional<Value>& target) {
  // The notifier runs only for an option present in the map, which keeps "not given" distinct from
  // any value the user could type.
  return po::value<Value>()->notifier([&target](const Value& value) { target = value; });
}

}  // namespace

// The returned table holds pointers and references to the fields of s, so s must stay alive and in
// place until po::notify has run.
po::options_description makeOptionsDescription(CallSettings& s) {
  // Lines are at most 80 columns wide, with at least 40 of them kept for the descriptions.
  po::options_description description(caption(), 80, 40);
  description.add_options()
      ("help", "produce help message")
      ("problem", into(s.problem), "input graph instance file")
      ("N", into(s.N), "sample size")
      ("B", into(s.B), "budget")
      ("x", po::value<std::string>()->notifier(coordinateInto(s.x, "x")), "evaluate at (x)")
      ("y", po::value<std::string>()->notifier(coordinateInto(s.y, "y")), "evaluate at (y)")
      ("trancation", into(s.truncation),
       "1 if trancate the tree at x=0 or y=0 (point estimate only!) , 0 - normal execution")
      ("verb", po::value<int>(&s.verb), "verbosity level (0-minimal information, 1-low, 2-high)")
      ("expnum", po::value<int>(&s.expnum), "number of experiments")
      ("mcore", po::value<int>(&s.mcore), "0 - use single core, 1 - use multi core (default)")
      ("method", po::value<MethodValue>()->notifier([&s](const MethodValue& v) { s.method = v.value; }),
       "selection of the states kept per depth: uniform (default) or guided (by importance, "
       "right on large graphs); or exact (no runs: a frontier sweep, for narrow graphs) or auto "
       "(exact where it is quick, else frontier from 2000 edges at x, y >= 1, else guided); or "
       "frontier (sampled frontier states at a point, after exact reductions: graphs of thousands "
       "to 10^5 edges)")
      ("seed", po::value<SeedValue>()->notifier([&s](const SeedValue& v) { s.seed = v.value; }),
       "seed of the random draws, 0 to 18446744073709551615 (default: the time in seconds)")
      ("format", po::value<FormatValue>()->notifier([&s](const FormatValue& v) { s.format = v.value; }),
       "report format: text (default) or json")
      ("input-format",
       po::value<InputFormatValue>()->notifier([&s](const InputFormatValue& v) { s.inputFormat = v.value; }),
       "graph file format: original (default: 'e u v' lines), edgelist ('u v' lines of any labels; "
       "# and % comments) or mtx (Matrix Market coordinate; the default for a .mtx file)")
      ("progress", "show the progress on standard error")
      ("runs-out", po::value<std::string>(),
       "write every run to this CSV file: experiment, run, sign, log10 of its |value|")
      ("target-re", po::value<std::string>()->notifier(positiveInto(s.targetRE, "target-re")),
       "make runs in rounds until the RE is at most this (e.g. 0.01) with at least 200 effective runs; "
       "N, when given, is an upper bound")
      ("seconds", po::value<std::string>()->notifier(positiveInto(s.seconds, "seconds")),
       "wall-time budget of the whole command, the pilot included: runs stop at the round that would "
       "pass it; N, when given, is an upper bound")
      ("quantity", po::value<std::string>()->notifier(quantityInto(s.quantity)),
       "report a named quantity (it sets the point and the mode): spanning-trees, spanning-forests, "
       "connected-spanning-subgraphs, acyclic-orientations, totally-cyclic-orientations, "
       "spanning-subgraphs, chromatic=k, flow=k, reliability=p, potts=q,v, potts=q,beta=B[,J=1] or "
       "ising=beta=B[,J=1]");
  return description;
}

namespace {

// N as the banner shows it: "auto" when a stopping rule decides, with the
// upper bound when one was given.
std::string runsText(const CallSettings& s) {
  // Without a stopping rule the number itself is shown. With --target-re or --seconds, N=1000
  // gives "auto (at most 1000)" and no N gives plain "auto".
  if (!s.targetRE && !s.seconds) return std::to_string(s.runs());
  return s.N ? "auto (at most " + std::to_string(*s.N) + ")" : "auto";
}

}  // namespace

std::string modeBanner(const CallSettings& s) {
  std::ostringstream banner;
  const std::string problem = s.problem.value_or("");
  // Only the truncated mode shows the point in its banner; a coordinate that was not given appears
  // there as -1.
  if (s.truncated()) {
    const std::string rule(79, '*');
    banner << rule << '\n'
           << "Starting (trancated) " << s.expnum << " experiments for " << problem << " (x,y)=("
           << coordinateText(s.x.value_or(-1)) << "," << coordinateText(s.y.value_or(-1)) << ")  with B=" << s.budget() << " N=" << runsText(s) << '\n'
           << rule << '\n';
  } else {
    const std::string rule(51, '*');
    banner << rule << '\n'
           << "Starting " << s.expnum << " experiments for " << problem << " with B=" << s.budget()
           << " N=" << runsText(s) << '\n'
           << rule << '\n';
  }
  return banner.str();
}

namespace {

// An interrupt (Ctrl-C) ends the runs and the report shows what they made;
// a second one ends the program as it would have. The C library's signal()
// serves on Windows as well, where it answers the console's Ctrl-C.
std::atomic<bool> interruptedRuns{false};

// Runs in signal context, so it is limited to an atomic store and a call to signal(), with no
// allocation or printing. The estimate sees the flag through request.cancel.
extern "C" void interruptRuns(int) {
  interruptedRuns.store(true);
  std::signal(SIGINT, SIG_DFL);
}

class InterruptEndsTheRuns {
 public:
  explicit InterruptEndsTheRuns(Request& request) {
    // A request that belongs to a process group or brings its own cancel flag is left as it is;
    // installed_ stays false, so the destructor restores nothing.
    if (request.group || request.cancel) return;
    // Cleared before the handler is installed: an interrupt left from an earlier run must not
    // cancel this one, and one arriving just after the installation must not be erased.
    interruptedRuns.store(false);
    previous_ = std::signal(SIGINT, interruptRuns);
    // If the handler cannot be installed the run goes on without a cancel flag, and the request is
    // not marked interruptible.
    if (previous_ == SIG_ERR) return;
    installed_ = true;
    request.cancel = &interruptedRuns;
    request.interruptible = true;
  }
  ~InterruptEndsTheRuns() {
    if (installed_) std::signal(SIGINT, previous_);
  }
  InterruptEndsTheRuns(const InterruptEndsTheRuns&) = delete;
  InterruptEndsTheRuns& operator=(const InterruptEndsTheRuns&) = delete;

 private:
  bool installed_ = false;
  void (*previous_)(int) = SIG_DFL;
};

constexpr const char* kInterruptedBeforeRuns = "Interrupted before any run was made";

}  // namespace

void runToStandardOutput(Request request, ReportFormat format) {
  // Read before the interrupt handler is in place, so Ctrl-C during a long read is not caught
  // here.
  const Graph graph = readGraph(request);
  const InterruptEndsTheRuns interrupt(request);
  // In a group only the process of rank 0 prints; without a group the single process does.
  const bool prints = !request.group || request.group->rank() == 0;
  if (prints) {
    // Notes and warnings go to standard error, which leaves standard output to the report alone.
    for (const std::string& note : graph.notes) std::cerr << note << std::endl;
    if (graph.looksLikeEdgeList)
      std::cerr << "WARNING: " << request.problem
                << " has no 'e u v' lines, yet its lines look like an edge list: to read it as one, use "
                   "--input-format edgelist"
                << std::endl;
  }
  std::optional<TextReport> text;
  std::optional<JsonReport> json;
  // Points into text or json, which are declared outside the try block so that they outlive the
  // estimate and json is still there for the handlers. It stays null in a process that does not
  // print.
  ReportView* view = nullptr;
  if (prints && format == ReportFormat::text) view = &text.emplace(std::cout);
  if (prints && format == ReportFormat::json) {
    json.emplace(std::cout).graphRead(graph.vertexCount, static_cast<std::int64_t>(graph.edges.size()));
    view = &*json;
  }
  try {
    // Called in every process of a group, printing or not; the silent ones pass null for the view
    // and for both streams.
    estimate(request, graph, view, prints && request.progress ? &std::cerr : nullptr, prints ? &std::cerr : nullptr);
  } catch (const Cancelled&) {
    // Only an interrupt cancels here, before the runs (the pilot, the probe).
    if (json) json->failed(kInterruptedBeforeRuns);
    if (!json) std::cerr << kInterruptedBeforeRuns << std::endl;
    // The message is already out, inside the JSON document or on standard error, so dispatch only
    // has to return status 1.
    throw FailureReported();
  } catch (const std::bad_alloc&) {
    // Standard output carries a JSON document, whatever happens.
    if (!json) throw;
    // Reached only with a JSON report begun, whose document then carries the error. Otherwise the
    // exception goes on to dispatch, which prints the same text itself.
    json->failed(kNotEnoughMemory);
    throw FailureReported();
  }
}

int runProgram(int argc, const char* const argv[], std::ostream& out, std::ostream& err, const Runner& runner,
               const RunsFileOpener& openRuns) {
  return run(argc, argv, out, err, runner, openRuns);
}

int runProgram(int argc, const wchar_t* const argv[], std::ostream& out, std::ostream& err,
               const Runner& runner, const RunsFileOpener& openRuns) {
  return run(argc, argv, out, err, runner, openRuns);
}

}  // namespace brelox
