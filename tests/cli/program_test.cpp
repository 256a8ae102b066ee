// The console program observed from outside: argument lists against the
// exact output, the exit status and an empty standard error.

#include <gtest/gtest.h>

#include <fstream>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <regex>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/bx_dll.hpp"
#include "cli/expected_help.hpp"
#include "support/test_graphs.hpp"

extern char** environ;

namespace {

using brelox::testing::kExpectedHelp;
using brelox::testing::kExpectedUsage;

struct Outcome {
  std::string out;
  std::string err;
  int status = -1;
};

std::string programPath() { return BRELOX_PROGRAM; }

// Where the child's standard output goes.
enum class Stdout { pipe, devFull, closed };

// Both pipes are drained together, so a chatty stream cannot block the child.
Outcome runProcess(const std::string& path, const std::vector<std::string>& args,
                   Stdout target = Stdout::pipe) {
  int outPipe[2], errPipe[2];
  if (pipe(outPipe) != 0 || pipe(errPipe) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (target == Stdout::pipe) posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
  if (target == Stdout::devFull)
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/full", O_WRONLY, 0);
  if (target == Stdout::closed) posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
  for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]})
    posix_spawn_file_actions_addclose(&actions, fd);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(outPipe[1]);
  close(errPipe[1]);
  if (spawned != 0) {
    close(outPipe[0]);
    close(errPipe[0]);
    throw std::runtime_error("cannot start " + path);
  }

  Outcome outcome;
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&outcome.out, &outcome.err};
  int open = 2;
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  outcome.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  return outcome;
}

std::string polynomialBanner(const std::string& problem, int expnum, int B, int N) {
  const std::string rule(51, '*');
  return rule + "\nStarting " + std::to_string(expnum) + " experiments for " + problem +
         " with B=" + std::to_string(B) + " N=" + std::to_string(N) + "\n" + rule + "\n";
}

std::string truncatedBanner(const std::string& problem, int expnum, int x, int y, int B, int N) {
  const std::string rule(79, '*');
  return rule + "\nStarting (trancated) " + std::to_string(expnum) + " experiments for " +
         problem + " (x,y)=(" + std::to_string(x) + "," + std::to_string(y) +
         ")  with B=" + std::to_string(B) + " N=" + std::to_string(N) + "\n" + rule + "\n";
}

enum class Match { Exact, Prefix, Contains };

struct Case {
  const char* name;
  std::vector<std::string> args;
  std::string expected;
  Match match;
  int status;
};

class ProgramTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    graph_ = brelox::testing::writeGraphFile(brelox::testing::cycleGraph(3), "cli");
    diamond_ = brelox::testing::writeGraphFile({{0, 1}, {0, 2}, {1, 2}, {1, 3}, {2, 3}}, "cli_diamond");
  }
  static void TearDownTestSuite() {
    std::remove(graph_.c_str());
    std::remove(diamond_.c_str());
  }
  static std::string graph_;    // the triangle, T = x^2 + x + y
  static std::string diamond_;  // T = x^3 + 2x^2 + x + 2xy + y + y^2
};
std::string ProgramTest::graph_;
std::string ProgramTest::diamond_;

TEST_F(ProgramTest, ArgumentTable) {
  const std::string g = graph_;
  const std::string help = std::string(kExpectedHelp) + "\n" + kExpectedUsage;
  const std::string helpAfterError = std::string(kExpectedHelp) + "\n";
  const std::string truncatedBothXY =
      "To evaluate the trancated polynomial, both x and y must be specified\n";
  const std::string truncatedZero =
      "To evaluate the trancated polynomial,  x or y must be set to zero\n";
  const std::string bothXY = "To evaluate the polynomial, both x and y must be specified\n";
  const std::string missing = "/nonexistent/brelox/no_such_graph.txt";
  using V = std::vector<std::string>;
  auto base = [&](V more) {
    V args = {"--problem", g, "--N", "2", "--B", "2"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };

  const std::vector<Case> cases = {
      {"empty command line", {}, help, Match::Exact, 1},
      {"help alone", {"--help"}, help, Match::Exact, 1},
      {"help with valid options", base({"--x", "0", "--y", "1", "--help"}), help, Match::Exact, 1},
      {"neither problem nor N", {"--verb", "2"}, "No input graph was specified\n", Match::Exact, 1},
      {"no N", {"--problem", g, "--B", "2"}, "No sample size was specified\n", Match::Exact, 1},
      {"no B", {"--problem", g, "--N", "2"}, "No budget was specified\n", Match::Exact, 1},
      {"N not a number", base({"--N", "abc"}), helpAfterError, Match::Exact, 1},
      {"N fractional", {"--problem", g, "--N", "2.5", "--B", "2"}, helpAfterError, Match::Exact, 1},
      {"N beyond 32 bits", {"--problem", g, "--N", "4294967296", "--B", "2"}, helpAfterError,
       Match::Exact, 1},
      {"undeclared option", base({"--colour", "3"}), helpAfterError, Match::Exact, 1},
      {"value missing at the end", {"--problem", g, "--N", "2", "--B"}, helpAfterError,
       Match::Exact, 1},
      {"option given twice", base({"--x", "0", "--x", "1"}), helpAfterError, Match::Exact, 1},
      {"switch given a value", base({"--help=1"}), helpAfterError, Match::Exact, 1},
      {"trancation with x only", base({"--trancation", "1", "--x", "0"}), truncatedBothXY,
       Match::Exact, 1},
      {"trancation with y only", base({"--trancation", "1", "--y", "0"}), truncatedBothXY,
       Match::Exact, 1},
      // A given -1 is a coordinate like any other: T(-1, 0) = 0, T(0, -1) = -1.
      {"trancation x=-1", base({"--trancation", "1", "--x=-1", "--y", "0"}),
       "Point estimator:   0 RE nan\n", Match::Contains, 0},
      {"trancation y=-1", base({"--trancation", "1", "--x", "0", "--y=-1"}),
       "Point estimator:   -1 RE 0\n", Match::Contains, 0},
      {"trancation x=-1, y positive", base({"--trancation", "1", "--x=-1", "--y", "2"}),
       truncatedBanner(g, 1, -1, 2, 2, 2), Match::Prefix, 0},
      {"trancation both positive", base({"--trancation", "1", "--x", "2", "--y", "3"}),
       truncatedZero, Match::Exact, 1},
      {"trancation 0 both positive", base({"--trancation", "0", "--x", "2", "--y", "3"}),
       truncatedZero, Match::Exact, 1},
      {"x without y", base({"--x", "2"}), bothXY, Match::Exact, 1},
      {"y without x", base({"--y", "2"}), bothXY, Match::Exact, 1},
      {"negative budget", {"--problem", g, "--N", "2", "--B=-1"},
       "The budget must not be negative\n", Match::Exact, 1},
      {"negative budget checked last", {"--problem", g, "--N", "2", "--B=-1", "--x", "2"}, bothXY,
       Match::Exact, 1},
      {"truncated with negative x", base({"--trancation", "1", "--x=-3", "--y", "2"}),
       truncatedBanner(g, 1, -3, 2, 2, 2), Match::Prefix, 0},
      {"trancation 0 runs polynomial", base({"--trancation", "0", "--x", "0", "--y", "1"}),
       polynomialBanner(g, 1, 2, 2), Match::Prefix, 0},
      {"trancation 2 runs truncated", base({"--trancation", "2", "--x", "0", "--y", "1"}),
       truncatedBanner(g, 1, 0, 1, 2, 2), Match::Prefix, 0},
      {"no point, polynomial", base({}), polynomialBanner(g, 1, 2, 2), Match::Prefix, 0},
      {"point (2, -1) on the diamond",
       {"--problem", diamond_, "--N", "2", "--B", "100", "--x", "2", "--y=-1", "--verb", "0"},
       "Point estimator: 14 RE: 0\n", Match::Contains, 0},
      {"point (-1, -1) on the diamond",
       {"--problem", diamond_, "--N", "2", "--B", "100", "--x=-1", "--y=-1", "--verb", "0"},
       "AVERAGE POINT ESTIMATOR:   2 AVERAGE RE 0\n", Match::Contains, 0},
      {"B in one argument", {"--problem", g, "--N", "3", "--B=5", "--expnum", "2"},
       polynomialBanner(g, 2, 5, 3), Match::Prefix, 0},
      {"B in two arguments", {"--problem", g, "--N", "3", "--B", "5", "--expnum", "2"},
       polynomialBanner(g, 2, 5, 3), Match::Prefix, 0},
      {"seed negative", base({"--seed=-1"}), helpAfterError, Match::Exact, 1},
      {"seed with a sign", base({"--seed", "+5"}), helpAfterError, Match::Exact, 1},
      {"seed beyond 64 bits", base({"--seed", "18446744073709551616"}), helpAfterError, Match::Exact, 1},
      {"seed not a number", base({"--seed", "12x"}), helpAfterError, Match::Exact, 1},
      {"seed empty", base({"--seed="}), helpAfterError, Match::Exact, 1},
      {"seed given twice", base({"--seed", "1", "--seed", "2"}), helpAfterError, Match::Exact, 1},
      {"unknown format", base({"--format", "xml"}), helpAfterError, Match::Exact, 1},
      {"unknown method", base({"--method", "smart"}), helpAfterError, Match::Exact, 1},
      {"progress given a value", base({"--progress=1"}), helpAfterError, Match::Exact, 1},
      {"largest seed", base({"--seed", "18446744073709551615"}), polynomialBanner(g, 1, 2, 2), Match::Prefix, 0},
      {"text format", base({"--format", "text"}), polynomialBanner(g, 1, 2, 2), Match::Prefix, 0},
      {"missing file, json", {"--problem", missing, "--N", "2", "--B", "2", "--format", "json"},
       "Error in openening file", Match::Exact, 1},
      {"missing file, polynomial", {"--problem", missing, "--N", "2", "--B", "2"},
       polynomialBanner(missing, 1, 2, 2) + "Error in openening file", Match::Exact, 1},
      {"missing file, truncated",
       {"--problem", missing, "--N", "2", "--B", "2", "--trancation", "1", "--x", "0", "--y", "1"},
       truncatedBanner(missing, 1, 0, 1, 2, 2) + "Error in openening file", Match::Exact, 1},
      // Read as the empty graph, T = 1, these once ended with status 0.
      {"directory", {"--problem", "/tmp", "--N", "2", "--B", "2", "--x", "2", "--y", "3"},
       polynomialBanner("/tmp", 1, 2, 2) + "Error in openening file", Match::Exact, 1},
      {"device", {"--problem", "/dev/zero", "--N", "2", "--B", "2", "--x", "2", "--y", "3"},
       polynomialBanner("/dev/zero", 1, 2, 2) + "Error in openening file", Match::Exact, 1},
      {"target RE 0", base({"--target-re", "0"}), "--target-re must be a positive number, not '0'\n", Match::Exact, 1},
      {"target RE not a number", base({"--target-re", "1%"}), "--target-re must be a positive number, not '1%'\n",
       Match::Exact, 1},
      {"negative seconds", base({"--seconds=-5"}), "--seconds must be a positive number, not '-5'\n", Match::Exact, 1},
      {"infinite seconds", base({"--seconds", "inf"}), "--seconds must be a positive number, not 'inf'\n", Match::Exact,
       1},
      {"a target makes N optional", {"--problem", g, "--B", "2", "--target-re", "0.5", "--verb", "0", "--x", "2",
                                     "--y", "1"},
       std::string(51, '*') + "\nStarting 1 experiments for " + g + " with B=2 N=auto\n", Match::Prefix, 0},
      // Without a point the rule could watch only T(1, 1), not the table.
      {"a target without a point in the polynomial mode", {"--problem", g, "--B", "2", "--target-re", "0.5"},
       "A target RE in the polynomial mode needs a point (x and y): without one it would measure only the RE of "
       "T(1, 1), not the coefficients'\n",
       Match::Exact, 1},
      {"N bounds a time budget", {"--problem", g, "--B", "2", "--N", "7", "--seconds", "60", "--verb", "0"},
       std::string(51, '*') + "\nStarting 1 experiments for " + g + " with B=2 N=auto (at most 7)\n", Match::Prefix,
       0},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome got = runProcess(programPath(), c.args);
    EXPECT_EQ(got.status, c.status);
    EXPECT_EQ(got.err, "");
    if (c.match == Match::Exact) {
      EXPECT_EQ(got.out, c.expected);
    } else if (c.match == Match::Prefix) {
      EXPECT_EQ(got.out.substr(0, c.expected.size()), c.expected);
    } else {
      EXPECT_NE(got.out.find(c.expected), std::string::npos) << got.out;
    }
  }
}

// A report that could not be written once ended with status 0.
TEST_F(ProgramTest, LostOutputIsAFailure) {
  const std::vector<std::string> run = {"--problem", graph_, "--N", "2", "--B", "2", "--x", "1", "--y", "1"};
  for (Stdout target : {Stdout::devFull, Stdout::closed}) {
    for (const auto& args : {run, std::vector<std::string>{"--help"}}) {
      SCOPED_TRACE((target == Stdout::devFull ? "/dev/full, " : "closed, ") + args[0]);
      const Outcome got = runProcess(programPath(), args, target);
      EXPECT_EQ(got.status, 1);
      EXPECT_EQ(got.err, "brelox: the output could not be written\n");
    }
  }
}

// A budget whose states cannot fit is refused before any run, with one
// line that says what would fit; in JSON mode too, like the other refusals
// found once the graph is known. The 10x10 grid's tree is 2^81 states wide
// long before its first leaf, so every depth from the 31st on holds B states
// of it. The limit is set on a child process; address-space limits and the
// sanitizers' shadow memory do not mix.
TEST_F(ProgramTest, ABudgetThatCannotFitIsRefusedBeforeAnyRun) {
#ifdef BRELOX_SANITIZED
  GTEST_SKIP() << "address-space limit: release builds only";
#else
  const std::string grid = brelox::testing::writeGraphFile(brelox::testing::gridGraph(10, 10), "cli_grid_budget");
  const std::regex line(
      "The budget B=2147483647 needs at least 13 TB for the states of one depth; about [1-5][0-9][0-9] MB of "
      "memory is available; B=[1-9][0-9]*000 would fit\n");
  for (const char* format : {"text", "json"}) {
    SCOPED_TRACE(format);
    const Outcome got = runProcess("prlimit", {"--as=" + std::to_string(512 << 20), programPath(), "--problem",
                                               grid, "--N", "1", "--B", "2147483647", "--mcore", "0", "--format",
                                               format, "--seed", "1"});
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.err, "");
    const std::string banner = std::string(format) == "text" ? polynomialBanner(grid, 1, 2147483647, 1) : "";
    ASSERT_EQ(got.out.substr(0, banner.size()), banner);
    EXPECT_TRUE(std::regex_match(got.out.substr(banner.size()), line)) << got.out;
  }
  std::remove(grid.c_str());
#endif
}

// Memory that runs out past what the refusal is sure of is still said so.
// The refusal counts one depth's B states of the grid (about 300 MB here);
// the runs also keep the spare depth and the leaves, and run out. Running
// out was once reported by the help text.
TEST_F(ProgramTest, RunningOutOfMemoryIsSaidSo) {
#ifdef BRELOX_SANITIZED
  GTEST_SKIP() << "address-space limit: release builds only";
#else
  const std::string grid = brelox::testing::writeGraphFile(brelox::testing::gridGraph(10, 10), "cli_grid");
  const Outcome got =
      runProcess("prlimit", {"--as=" + std::to_string(512 << 20), programPath(), "--problem", grid, "--N", "1",
                             "--B", "70000", "--mcore", "0"});
  std::remove(grid.c_str());
  EXPECT_EQ(got.status, 1);
  EXPECT_EQ(got.err, "");
  EXPECT_EQ(got.out, polynomialBanner(grid, 1, 70000, 1) + "Not enough memory\n");
#endif
}

// With --format json, standard output stays one JSON document: the
// experiments finished so far, then the error in place of the summary.
TEST_F(ProgramTest, RunningOutOfMemoryInJsonIsAJsonDocument) {
#ifdef BRELOX_SANITIZED
  GTEST_SKIP() << "address-space limit: release builds only";
#else
  const std::string grid = brelox::testing::writeGraphFile(brelox::testing::gridGraph(10, 10), "cli_grid_json");
  const Outcome got = runProcess("prlimit", {"--as=" + std::to_string(512 << 20), programPath(), "--problem",
                                             grid, "--N", "1", "--B", "70000", "--mcore", "0", "--format", "json",
                                             "--seed", "1"});
  std::remove(grid.c_str());
  EXPECT_EQ(got.status, 1);
  EXPECT_EQ(got.err, "");
  const auto document = nlohmann::json::parse(got.out);
  EXPECT_EQ(document["error"], "Not enough memory");
  EXPECT_TRUE(document["experiments"].empty());
  EXPECT_EQ(document["settings"]["seed"], "1");
  EXPECT_FALSE(document.contains("summary"));
#endif
}

// A file name that is not UTF-8 is named in the JSON document with U+FFFD
// for each byte that is not, so that the document stays valid.
TEST_F(ProgramTest, AFileNameThatIsNotUtf8KeepsTheJsonValid) {
  const std::string path = ::testing::TempDir() + "brelox_\xff_name.txt";
  {
    std::ofstream file(path);
    file << "e 0 1\ne 1 2\ne 2 0\n";
  }
  const Outcome got = runProcess(programPath(), {"--problem", path, "--N", "3", "--B", "2", "--seed", "1",
                                                 "--format", "json", "--verb", "0"});
  std::remove(path.c_str());
  EXPECT_EQ(got.status, 0);
  const auto document = nlohmann::json::parse(got.out);
  const std::string named = document["settings"]["problem"];
  EXPECT_NE(named.find("brelox_\xef\xbf\xbd_name.txt"), std::string::npos) << named;
}

// Elapsed times differ from run to run; everything else must not.
std::string maskedTimes(const std::string& text) {
  std::string masked;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = text.substr(start, end - start);
    for (const std::string label : {"Total CPU time: ", "AVERAGE CPU TIME:   "}) {
      if (line.rfind(label, 0) == 0) line = label + "<time>";
    }
    const std::size_t pilot = line.find("(fitted by a ");
    if (pilot != std::string::npos) line = line.substr(0, pilot) + "(fitted by a <time> s pilot)";
    masked += line + '\n';
  }
  return masked + text.substr(start);
}

TEST_F(ProgramTest, SeedRepeatsTheReport) {
  const std::vector<std::string> k6 = {"--problem", std::string(BRELOX_SOURCE_DIR) + "/examples/k6.txt",
                                       "--N", "50", "--B", "3", "--x", "0", "--y", "1", "--trancation", "1",
                                       "--expnum", "2"};
  auto withSeed = [&](const std::string& seed, const std::string& mcore) {
    std::vector<std::string> args = k6;
    for (const std::string& a : {std::string("--mcore"), mcore, std::string("--seed"), seed}) args.push_back(a);
    const Outcome got = runProcess(programPath(), args);
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.err, "");
    return maskedTimes(got.out);
  };
  const std::string first = withSeed("123", "0");
  EXPECT_EQ(withSeed("123", "1"), first);
  EXPECT_NE(withSeed("124", "1"), first);
}

// A target RE stops at a round boundary that depends on the runs alone: the
// same seed stops at the same run, with the same report, on one core or all.
TEST_F(ProgramTest, ATargetREStopsAtTheSameRunOnAnyCores) {
  const std::string grid = std::string(BRELOX_SOURCE_DIR) + "/examples/grid_4x4.txt";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string stop;  // the line that says why the runs stopped, up to its RE or runs
  };
  const std::vector<Case> cases = {
      {"uniform, polynomial with a point", {"--x", "2", "--y", "1", "--target-re", "0.02"}, "Target RE 0.02 reached after N="},
      {"guided, truncated", {"--x", "0", "--y", "2", "--trancation", "1", "--method", "guided", "--target-re", "0.01"},
       "Target RE 0.01 reached after N="},
      {"two experiments", {"--x", "2", "--y", "1", "--target-re", "0.05", "--expnum", "2"},
       "Target RE 0.05 reached after N="},
      {"N too small for the target", {"--x", "2", "--y", "1", "--target-re", "0.0001", "--N", "150"},
       "N=150 runs made at RE "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto withCores = [&](const std::string& mcore) {
      std::vector<std::string> args = {"--problem", grid, "--B", "10", "--verb", "0", "--seed", "11", "--mcore", mcore};
      args.insert(args.end(), c.args.begin(), c.args.end());
      const Outcome got = runProcess(programPath(), args);
      EXPECT_EQ(got.status, 0);
      EXPECT_EQ(got.err, "");
      return maskedTimes(got.out);
    };
    const std::string one = withCores("0");
    EXPECT_EQ(withCores("1"), one);
    const std::size_t stop = one.find(c.stop);
    ASSERT_NE(stop, std::string::npos) << one;
    // The experiment's header counts the runs made.
    const std::string line = one.substr(stop, one.find('\n', stop) - stop);
    if (line.rfind("Target", 0) == 0) {
      const std::string made = line.substr(line.find("N=") + 2, line.find(" runs") - line.find("N=") - 2);
      EXPECT_NE(one.find("(Budget=10, N=" + made + ")"), std::string::npos) << one;
      EXPECT_GT(std::stoi(made), 100);
    }
    EXPECT_NE(line.find("; 95% interval ["), std::string::npos) << line;
  }
}

// One run has no spread to measure: no interval, said in the text and null
// in JSON, not a zero-width one around the run.
TEST_F(ProgramTest, OneRunHasNoInterval) {
  const std::vector<std::string> args = {"--problem", std::string(BRELOX_SOURCE_DIR) + "/examples/k6.txt",
                                         "--B", "6", "--N", "1", "--x", "0", "--y", "1", "--trancation", "1",
                                         "--target-re", "0.01", "--seed", "1"};
  const Outcome text = runProcess(programPath(), args);
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("N=1 runs made at RE 0 (target 0.01 not met: the effective sample size is 1, below the "
                          "200 a target needs); no 95% interval (fewer than 2 runs)\n"),
            std::string::npos)
      << text.out;
  EXPECT_EQ(text.out.find("95% interval ["), std::string::npos) << text.out;
  std::vector<std::string> json = args;
  json.insert(json.end(), {"--format", "json", "--expnum", "2"});
  const Outcome got = runProcess(programPath(), json);
  EXPECT_EQ(got.status, 0) << got.err;
  const nlohmann::json report = nlohmann::json::parse(got.out);
  for (const auto& experiment : report["experiments"]) EXPECT_TRUE(experiment["interval"].is_null()) << got.out;
  EXPECT_TRUE(report["summary"]["interval"].is_null()) << got.out;
  // From 2 runs on there is one.
  json[5] = "2";
  const nlohmann::json two = nlohmann::json::parse(runProcess(programPath(), json).out);
  EXPECT_TRUE(two["experiments"][0]["interval"].is_array());
  EXPECT_TRUE(two["summary"]["interval"].is_array());
}

// A target within reach of the RE but not of the 200 effective runs it
// needs: the report says that is why it was not met.
TEST_F(ProgramTest, ATargetMissedForTooFewRunsSaysSo) {
  const std::string grid = std::string(BRELOX_SOURCE_DIR) + "/examples/grid_4x4.txt";
  const Outcome got = runProcess(programPath(), {"--problem", grid, "--B", "10", "--x", "2", "--y", "1", "--verb",
                                                 "0", "--seed", "11", "--target-re", "0.5", "--N", "150"});
  EXPECT_EQ(got.status, 0) << got.err;
  const std::size_t at = got.out.find("N=150 runs made at RE ");
  ASSERT_NE(at, std::string::npos) << got.out;
  const std::string line = got.out.substr(at, got.out.find('\n', at) - at);
  EXPECT_TRUE(std::regex_search(line, std::regex(R"(\(target 0\.5 not met: the effective sample size is [0-9.]+, )"
                                                 R"(below the 200 a target needs\); 95% interval \[)")))
      << line;
  // A target the RE itself misses keeps its line as it was.
  const Outcome far = runProcess(programPath(), {"--problem", grid, "--B", "10", "--x", "2", "--y", "1", "--verb",
                                                 "0", "--seed", "11", "--target-re", "0.0001", "--N", "150"});
  EXPECT_NE(far.out.find("(target 0.0001 not met); 95% interval ["), std::string::npos) << far.out;
}

// A time budget stops the runs (where depends on the machine); the report
// says so, and JSON carries the runs made, the reason and the intervals.
TEST_F(ProgramTest, ATimeBudgetEndsTheRunsAndJsonSaysWhy) {
  const std::string grid = std::string(BRELOX_SOURCE_DIR) + "/examples/grid_10x10.txt";
  const std::vector<std::string> args = {"--problem", grid, "--B", "20", "--x", "2", "--y", "1", "--verb", "0",
                                         "--target-re", "1e-9", "--seconds", "1", "--expnum", "2", "--seed", "4"};
  const Outcome text = runProcess(programPath(), args);
  EXPECT_EQ(text.status, 0);
  EXPECT_NE(text.out.find("Time budget reached after N="), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("(target 1e-09 not met)"), std::string::npos) << text.out;

  std::vector<std::string> json = args;
  json.insert(json.end(), {"--format", "json"});
  const Outcome got = runProcess(programPath(), json);
  EXPECT_EQ(got.status, 0);
  const nlohmann::json report = nlohmann::json::parse(got.out);
  EXPECT_TRUE(report["settings"]["N"].is_null());
  EXPECT_EQ(report["settings"]["targetRE"], 1e-9);
  EXPECT_EQ(report["settings"]["seconds"], 1.0);
  ASSERT_EQ(report["experiments"].size(), 2u);
  for (const auto& experiment : report["experiments"]) {
    EXPECT_EQ(experiment["stoppedBy"], "time");
    // A run that fits is always made.
    EXPECT_GE(experiment["runs"].get<int>(), 1);
    const double estimate = experiment["estimate"]["log10"];
    EXPECT_LE(experiment["interval"][0]["log10"].get<double>(), estimate);
    EXPECT_GE(experiment["interval"][1]["log10"].get<double>(), estimate);
    EXPECT_GT(experiment["effectiveSampleSize"].get<double>(), 0.0);
  }
  const double average = report["summary"]["estimate"]["log10"];
  EXPECT_LE(report["summary"]["interval"][0]["log10"].get<double>(), average);
  EXPECT_GE(report["summary"]["interval"][1]["log10"].get<double>(), average);
}

// Runs that are all 0 at a point whose value is not 0 say nothing of it
// yet: on the 4x4 grid at (0, 1) with B=1 (T = 2144) three of these seeds
// once stopped after their first 200 runs with the interval [0, 0].
TEST_F(ProgramTest, RunsThatAreAllZeroDoNotEndTheRunsOfAValueAboveZero) {
  const std::string grid = std::string(BRELOX_SOURCE_DIR) + "/examples/grid_4x4.txt";
  for (const char* seed : {"1", "2", "3", "4", "5", "6"}) {
    SCOPED_TRACE(seed);
    const Outcome got = runProcess(programPath(), {"--problem", grid, "--B", "1", "--x", "0", "--y", "1",
                                                   "--target-re", "0.1", "--seed", seed, "--format", "json"});
    ASSERT_EQ(got.status, 0);
    const nlohmann::json experiment = nlohmann::json::parse(got.out)["experiments"][0];
    EXPECT_EQ(experiment["stoppedBy"], "target");
    EXPECT_GT(experiment["runs"].get<int>(), 200);
    ASSERT_FALSE(experiment["estimate"]["log10"].is_null());
    EXPECT_NEAR(experiment["estimate"]["log10"].get<double>(), std::log10(2144.0), 0.2);
  }
  // N runs, all 0: nothing bounds the value above.
  const Outcome few = runProcess(programPath(), {"--problem", grid, "--B", "1", "--x", "0", "--y", "1", "--N", "5",
                                                 "--seconds", "100", "--seed", "1", "--verb", "0"});
  EXPECT_EQ(few.status, 0);
  EXPECT_NE(few.out.find("N=5 runs made at RE nan; 95% interval [0, inf]\n"), std::string::npos) << few.out;
}

// Where the value is 0 by theory (T(G; 0, 0) with an edge, T(G; x, 0) with
// a loop, T(G; 0, y) with a bridge) runs that are all 0 are its value: the
// first round ends the runs, with the interval [0, 0].
TEST_F(ProgramTest, RunsThatAreAllZeroEndTheRunsOfAValueZeroByTheory) {
  const std::string examples = std::string(BRELOX_SOURCE_DIR) + "/examples/";
  const std::vector<std::vector<std::string>> points = {
      {examples + "k6.txt", "0", "0"}, {examples + "multigraph.txt", "2", "0"}, {examples + "multigraph.txt", "0", "3"}};
  for (const auto& point : points) {
    SCOPED_TRACE(point[0] + " at (" + point[1] + ", " + point[2] + ")");
    const Outcome got = runProcess(programPath(), {"--problem", point[0], "--B", "10", "--x", point[1], "--y",
                                                   point[2], "--target-re", "0.1", "--seed", "1", "--format", "json"});
    ASSERT_EQ(got.status, 0);
    const nlohmann::json experiment = nlohmann::json::parse(got.out)["experiments"][0];
    EXPECT_EQ(experiment["stoppedBy"], "runs");
    EXPECT_EQ(experiment["runs"], 200);
    EXPECT_EQ(experiment["interval"][0]["value"], "0");
    EXPECT_EQ(experiment["interval"][1]["value"], "0");
  }
}

// --method auto answers wherever the guided method would: a sweep that
// turns out not to fit (K14's plan is far below what its steps hold, and
// here the address space is 1.2 GB) is given up for the guided method in
// the same call, where it once ran out of memory. --method exact refuses
// it in one line instead of running out.
TEST_F(ProgramTest, AutoGivesUpASweepThatDoesNotFitForTheGuidedMethod) {
#if defined(BRELOX_SANITIZED) || !defined(BRELOX_HAVE_EXACT)
  GTEST_SKIP() << "address-space limit: release builds only, with the exact method";
#else
  // K14 with a cycle of 21 edges through two of its vertices: one block of
  // 34 vertices, too many for the sums over vertex subsets, which would
  // take K14 alone.
  brelox::EdgeList tailed = brelox::testing::completeGraph(14);
  for (int v = 13; v < 33; ++v) tailed.push_back({v, v + 1});
  tailed.push_back({33, 0});
  const std::string k14 = brelox::testing::writeGraphFile(tailed, "cli_k14");
  const auto limited = [&](const char* method) {
    return runProcess("prlimit", {"--as=" + std::to_string(1200 << 20), programPath(), "--problem", k14,
                                  "--method", method, "--B", "10", "--N", "100", "--x", "2", "--y", "1", "--seed",
                                  "1", "--verb", "0"});
  };
  const Outcome automatic = limited("auto");
  EXPECT_EQ(automatic.status, 0);
  EXPECT_EQ(automatic.err, "");
  EXPECT_TRUE(std::regex_search(automatic.out,
                                std::regex("\nMethod: auto chose guided: (the sweep of frontier width 14, planned at "
                                           "about .* was abandoned after .* s \\(.*\\)|a sweep of frontier "
                                           "width 14 needs .*)\n")))
      << automatic.out;
  EXPECT_NE(automatic.out.find("\nPoint estimator: "), std::string::npos) << automatic.out;
  const Outcome exact = limited("exact");
  EXPECT_EQ(exact.status, 1);
  EXPECT_EQ(exact.err, "");
  EXPECT_TRUE(std::regex_search(exact.out, std::regex("\n(frontier width 14: exact evaluation .*; use --method "
                                                       "guided)\n$")))
      << exact.out;
  std::remove(k14.c_str());
#endif
}

// --method exact keeps to --seconds: the sweep stops at its first edge step
// past the budget and says so, with a non-zero status.
TEST_F(ProgramTest, TheExactMethodKeepsToItsTimeBudget) {
#ifndef BRELOX_HAVE_EXACT
  GTEST_SKIP() << "the exact method is not in this build";
#endif
  const std::string grid = std::string(BRELOX_SOURCE_DIR) + "/examples/grid_10x10.txt";
  const auto start = std::chrono::steady_clock::now();
  const Outcome got = runProcess(programPath(), {"--problem", grid, "--method", "exact", "--B", "10", "--x", "2",
                                                 "--y", "1", "--seconds", "0.5", "--verb", "0"});
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // (The sweep takes seconds: it once ran to its end, past the budget, and
  // reported its value with status 0.)
  EXPECT_EQ(got.status, 1);
  EXPECT_EQ(got.err, "");
  const std::string said = "the exact sweep did not finish within 0.5 s (the time budget of --seconds); nothing was "
                           "computed\n";
  ASSERT_GE(got.out.size(), said.size());
  EXPECT_EQ(got.out.substr(got.out.size() - said.size()), said);
  EXPECT_LT(seconds, 10.0);
}

// A budget shorter than the first round's 200 runs (each of these takes
// milliseconds, on one core however many the machine has, and tens of them
// fit even on a loaded machine) ends within it, not after it.
TEST_F(ProgramTest, ATimeBudgetCutsTheFirstRound) {
  const std::string grid = std::string(BRELOX_SOURCE_DIR) + "/examples/grid_10x10.txt";
  const Outcome got = runProcess(programPath(), {"--problem", grid, "--B", "100", "--x", "2", "--y", "1", "--verb", "0",
                                                 "--seconds", "0.4", "--mcore", "0", "--seed", "3", "--format", "json"});
  EXPECT_EQ(got.status, 0);
  const nlohmann::json experiment = nlohmann::json::parse(got.out)["experiments"][0];
  EXPECT_EQ(experiment["stoppedBy"], "time");
  EXPECT_GE(experiment["runs"].get<int>(), 1);
  EXPECT_LT(experiment["runs"].get<int>(), 200);
}

// A budget that has passed before any run could end is refused before the
// runs, in one line, like a setting; with several experiments, each must
// have its run.
TEST_F(ProgramTest, ABudgetWithoutRoomForOneRunIsRefusedBeforeAnyRun) {
  const std::string grid = std::string(BRELOX_SOURCE_DIR) + "/examples/grid_10x10.txt";
  for (const char* expnum : {"1", "3"}) {
    SCOPED_TRACE(expnum);
    const Outcome got = runProcess(programPath(), {"--problem", grid, "--B", "20", "--x", "2", "--y", "1", "--verb",
                                                   "0", "--seconds", "1e-9", "--seed", "3", "--expnum", expnum});
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.err, "");
    const std::string refusal = "--seconds 1e-09 cannot fit one run: a run takes about ";
    const auto at = got.out.find(refusal);
    ASSERT_NE(at, std::string::npos) << got.out;
    const std::string line = got.out.substr(at);
    EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
    EXPECT_EQ(line.find(" experiments") != std::string::npos, std::string(expnum) == "3") << line;
    EXPECT_EQ(got.out.find("Experiment 1"), std::string::npos) << got.out;
  }
}

// The uniform method's report is what it always was, but a sample that a
// few runs dominate is said to be so on standard error.
TEST_F(ProgramTest, AUniformSampleThatFewRunsDominateIsWarnedOf) {
  const std::string graph = std::string(BRELOX_SOURCE_DIR) + "/examples/random_60.txt";
  const Outcome got = runProcess(programPath(), {"--problem", graph, "--B", "2", "--N", "300", "--x", "0", "--y",
                                                 "1", "--trancation", "1", "--seed", "1", "--expnum", "2"});
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.out.find("WARNING"), std::string::npos);
  EXPECT_NE(got.err.find("WARNING: experiment 1: the effective sample size is "), std::string::npos) << got.err;
  EXPECT_NE(got.err.find(" of N=300 (below N/10): a few runs dominate the estimate and its RE is not to be trusted\n"),
            std::string::npos)
      << got.err;
}

// Every run 0 at the point is worth a warning only where the value need not
// be 0, and a warning never goes into the report itself.
TEST_F(ProgramTest, EveryRunZeroIsWarnedOfOnlyWhereTheValueNeedNotBeZero) {
  const std::string k12 = brelox::testing::writeGraphFile(brelox::testing::completeGraph(12), "cli_k12");
  const std::string loop = brelox::testing::writeGraphFile({{0, 1}, {1, 2}, {2, 0}, {1, 1}}, "cli_loop");
  struct ZeroCase {
    const char* name;
    std::vector<std::string> args;
    bool warned;
  };
  const std::vector<ZeroCase> cases = {
      // T(G; 0, 0) = 0 for any graph with an edge.
      {"origin", {"--problem", graph_, "--B", "2", "--N", "2", "--x", "0", "--y", "0", "--verb", "1"}, false},
      // A loop is a factor y.
      {"loop at y = 0", {"--problem", loop, "--B", "2", "--N", "5", "--x", "2", "--y", "0", "--verb", "1"}, false},
      // At (2, 0) of K12 a run at B = 1 seldom reaches a leaf without loops.
      {"missed leaves",
       {"--problem", k12, "--B", "1", "--N", "3", "--x", "2", "--y", "0", "--seed", "1", "--verb", "1"},
       true},
  };
  for (const ZeroCase& c : cases) {
    const Outcome got = runProcess(programPath(), c.args);
    EXPECT_EQ(got.status, 0) << c.name;
    EXPECT_NE(got.out.find("Point estimator: 0 RE: nan\n"), std::string::npos) << c.name << got.out;
    EXPECT_EQ(got.out.find("WARNING"), std::string::npos) << c.name;
    const bool warned = got.err.find("WARNING: experiment 1: every run was 0 at this point") != std::string::npos;
    EXPECT_EQ(warned, c.warned) << c.name << ": " << got.err;
  }
  std::remove(k12.c_str());
  std::remove(loop.c_str());
}

// At a point with a negative coordinate the runs' signs may cancel, and then
// their RE says little of the error: standard error says how much they
// cancel, and so does JSON where the runs are counted by a rule.
TEST_F(ProgramTest, SignedRunsThatCancelAreWarnedOf) {
  const std::string grid = std::string(BRELOX_SOURCE_DIR) + "/examples/grid_4x4.txt";
  const std::vector<std::string> args = {"--problem", grid, "--B", "10", "--N", "300", "--x=-1", "--y=-1",
                                         "--seed", "3", "--verb", "0"};
  const Outcome text = runProcess(programPath(), args);
  EXPECT_EQ(text.status, 0);
  EXPECT_EQ(text.out.find("cancel"), std::string::npos);
  EXPECT_NE(text.err.find("WARNING: experiment 1: the signed runs cancel: the absolute values of a run's leaves "
                          "add up to "),
            std::string::npos)
      << text.err;
  std::vector<std::string> json = args;
  json.insert(json.end(), {"--target-re", "0.1", "--format", "json"});
  const Outcome got = runProcess(programPath(), json);
  const nlohmann::json report = nlohmann::json::parse(got.out);
  EXPECT_GT(report["experiments"][0]["cancellation"].get<double>(), 10.0);
  // A positive point's runs do not cancel: no figure, no warning.
  const Outcome positive = runProcess(programPath(), {"--problem", grid, "--B", "10", "--N", "300", "--x", "2",
                                                      "--y", "1", "--seed", "3", "--target-re", "0.1", "--format",
                                                      "json"});
  EXPECT_FALSE(nlohmann::json::parse(positive.out)["experiments"][0].contains("cancellation"));
  EXPECT_EQ(positive.err, "");
}

// The cancellation counts the leaves within each run, not only the runs'
// signs: on a 4-cycle, T = x^3 + x^2 + x + y, and a budget that keeps every
// state makes every run the whole tree, so each run's leaves add up to
// T(|x|, |y|) in absolute value while its value is T(x, y), of one sign in
// every run. Truncated at (-2, 0): 14 against -6; polynomial at (-2, 1):
// 15 against -5 (where the runs' own absolute values would say 1). Either
// method, any number of runs (the truncated mode measures every 8th).
TEST_F(ProgramTest, TheCancellationCountsTheLeavesOfEachRun) {
  const std::string path = ::testing::TempDir() + "brelox_cycle4.txt";
  {
    std::ofstream file(path);
    file << "e 0 1\ne 1 2\ne 2 3\ne 3 0\n";
  }
  struct Case {
    std::vector<std::string> point;
    double estimate, cancellation;
  };
  const Case cases[] = {{{"--x=-2", "--y", "0", "--trancation", "1"}, -6.0, 14.0 / 6.0},
                        {{"--x=-2", "--y", "1"}, -5.0, 3.0}};
  for (const Case& c : cases) {
    for (const std::string method : {"uniform", "guided"}) {
      for (const std::string runs : {"1", "20"}) {
        std::vector<std::string> args = {"--problem", path,     "--B",         "100",  "--N",    runs, "--seed",
                                         "5",         "--method", method, "--target-re", "0.01", "--format", "json"};
        args.insert(args.end(), c.point.begin(), c.point.end());
        const Outcome got = runProcess(programPath(), args);
        ASSERT_EQ(got.status, 0) << got.err;
        const nlohmann::json experiment = nlohmann::json::parse(got.out)["experiments"][0];
        EXPECT_DOUBLE_EQ(std::stod(experiment["estimate"]["value"].get<std::string>()), c.estimate)
            << c.point[0] << " " << method;
        EXPECT_NEAR(experiment["cancellation"].get<double>(), c.cancellation, 1e-12) << c.point[0] << " " << method;
      }
    }
  }
  std::remove(path.c_str());
}

// At a signed point an RE near 1 is the sign of runs that cancel beyond
// what the sample shows (the 10 x 10 grid's T(2, -1), 5.4e47, estimated at
// 1e51 and -7e49 here): said in words. A settled sign, or a point without a
// negative coordinate, says nothing.
TEST_F(ProgramTest, AnEstimateWhoseSignTheRunsDoNotSettleIsWarnedOf) {
  const std::string cycle = ::testing::TempDir() + "brelox_cycle4_sign.txt";
  {
    std::ofstream file(cycle);
    file << "e 0 1\ne 1 2\ne 2 3\ne 3 0\n";
  }
  const std::string grid = std::string(BRELOX_SOURCE_DIR) + "/examples/grid_10x10.txt";
  struct Case {
    std::string graph, method, B, x, y;
    bool warned;
  };
  const Case cases[] = {{grid, "uniform", "20", "2", "-1", true},
                        {grid, "guided", "20", "2", "-1", true},
                        {cycle, "uniform", "100", "-2", "1", false},  // the whole tree: RE 0
                        {grid, "uniform", "20", "2", "1", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " at (" + c.x + ", " + c.y + ")");
    const Outcome got = runProcess(programPath(), {"--problem", c.graph, "--method", c.method, "--B", c.B, "--N",
                                                   "200", "--x=" + c.x, "--y=" + c.y, "--seed", "1", "--verb", "0"});
    ASSERT_EQ(got.status, 0) << got.err;
    const std::size_t line = got.err.find("WARNING: experiment 1: the signed runs do not settle the estimate's sign: "
                                          "its RE is ");
    EXPECT_EQ(line != std::string::npos, c.warned) << got.err;
    if (c.warned) {
      EXPECT_NE(got.err.find(", so 0 is within its 95% interval and the value may be smaller than the estimate by "
                             "any factor\n",
                             line),
                std::string::npos)
          << got.err;
    }
  }
  std::remove(cycle.c_str());
}

nlohmann::json withoutTimes(nlohmann::json report) {
  for (auto& experiment : report["experiments"]) experiment.erase("time");
  report["summary"].erase("time");
  return report;
}

// The progress line goes to standard error and nowhere else: standard output
// is what it is without it, and the line is erased at the end.
TEST_F(ProgramTest, ProgressOnlyOnStandardError) {
  const std::vector<std::string> grid = {"--problem", std::string(BRELOX_SOURCE_DIR) + "/examples/grid_4x4.txt",
                                         "--N", "400", "--B", "10", "--x", "1", "--y", "1", "--expnum", "2",
                                         "--seed", "9"};
  for (const std::string format : {"text", "json"}) {
    SCOPED_TRACE(format);
    std::vector<std::string> plainArgs = grid;
    plainArgs.insert(plainArgs.end(), {"--format", format});
    std::vector<std::string> progressArgs = plainArgs;
    progressArgs.push_back("--progress");
    const Outcome plain = runProcess(programPath(), plainArgs);
    const Outcome watched = runProcess(programPath(), progressArgs);
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(watched.status, 0);
    EXPECT_EQ(plain.err, "");
    if (format == "text") {
      EXPECT_EQ(maskedTimes(watched.out), maskedTimes(plain.out));
    } else {
      EXPECT_EQ(withoutTimes(nlohmann::json::parse(watched.out)), withoutTimes(nlohmann::json::parse(plain.out)));
    }
    EXPECT_EQ(maskedTimes(watched.out).find("experiment 1/2"), std::string::npos);
    EXPECT_NE(watched.err.find("experiment 1/2: "), std::string::npos) << watched.err;
    EXPECT_NE(watched.err.find("experiment 2/2: "), std::string::npos) << watched.err;
    EXPECT_NE(watched.err.find("/400 runs"), std::string::npos) << watched.err;
    // Erased: the last thing written blanks the line and returns to its start.
    ASSERT_GE(watched.err.size(), 2u);
    EXPECT_EQ(watched.err.back(), '\r');
    const std::size_t lastReturn = watched.err.rfind('\r', watched.err.size() - 2);
    ASSERT_NE(lastReturn, std::string::npos);
    const std::string blanks = watched.err.substr(lastReturn + 1, watched.err.size() - lastReturn - 2);
    EXPECT_EQ(blanks.find_first_not_of(' '), std::string::npos);
    EXPECT_FALSE(blanks.empty());
  }
}

// A file of its own name and bytes, removed with the object.
class NamedFile {
 public:
  NamedFile(const std::string& name, const std::string& bytes) : path_(temporaryPath(name)) {
    std::ofstream(path_, std::ios::binary) << bytes;
  }
  ~NamedFile() { std::remove(path_.c_str()); }
  NamedFile(const NamedFile&) = delete;
  NamedFile& operator=(const NamedFile&) = delete;
  const std::string& path() const { return path_; }
  void rewrite(const std::string& bytes) const { std::ofstream(path_, std::ios::binary) << bytes; }

 private:
  static std::string temporaryPath(const std::string& name) {
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp ? tmp : "/tmp") + "/brelox_cli_" + std::to_string(getpid()) + "_" + name;
  }
  std::string path_;
};

// Each file read in its format is the multigraph the original format gives:
// the same counts and the same exact T.
TEST_F(ProgramTest, AFileInEachFormatIsTheGraphOfTheOriginalFormat) {
  const std::string symmetricMtx =
      "%%MatrixMarket matrix coordinate pattern symmetric\n% a comment\n3 3 4\n2 1\n3 2\n3 1\n3 3\n";
  const struct {
    const char* what;
    std::string name;
    std::string text;
    std::vector<std::string> format;
    brelox::EdgeList edges;
  } cases[] = {
      {"edge list: tabs, comments, weights, names, a loop, a pair twice", "g.tsv",
       "# u v w\n% also a comment\n\na\tb\t1\nb c 2.5\nc\ta\na a\nb a\n", {"--input-format", "edgelist"},
       {{0, 1}, {1, 2}, {2, 0}, {0, 0}, {1, 0}}},
      {"Matrix Market by the name alone", "g.mtx", symmetricMtx, {}, {{1, 0}, {2, 1}, {2, 0}, {2, 2}}},
      {"Matrix Market named", "g.txt", symmetricMtx, {"--input-format", "mtx"}, {{1, 0}, {2, 1}, {2, 0}, {2, 2}}},
      {"general Matrix Market: a mirrored pair is one edge, a lone entry one", "g.mtx",
       "%%MatrixMarket matrix coordinate real general\n4 4 6\n1 2 1\n2 1 1\n2 3 1\n3 4 1\n4 3 1\n4 2 -1\n",
       {}, {{0, 1}, {1, 2}, {2, 3}, {3, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const NamedFile file(c.name, c.text);
    const std::string original = brelox::testing::writeGraphFile(c.edges, "cli_original");
    const auto exactT = [&](const std::string& path, const std::vector<std::string>& format) {
      std::vector<std::string> args = {"--problem", path, "--method", "exact", "--x", "2", "--y", "3",
                                       "--verb", "0", "--format", "json"};
      args.insert(args.end(), format.begin(), format.end());
      const Outcome got = runProcess(programPath(), args);
      EXPECT_EQ(got.status, 0) << got.out;
      return nlohmann::json::parse(got.out);
    };
    const nlohmann::json read = exactT(file.path(), c.format);
    const nlohmann::json expected = exactT(original, {});
    EXPECT_EQ(read["summary"]["exact"], expected["summary"]["exact"]);
    EXPECT_EQ(read["settings"]["edges"], c.edges.size());
    EXPECT_EQ(read["settings"]["vertices"], expected["settings"]["vertices"]);
    EXPECT_EQ(read["settings"]["inputFormat"], c.name == "g.tsv" ? "edgelist" : "mtx");
    EXPECT_EQ(expected["settings"]["inputFormat"], "original");
    std::remove(original.c_str());
  }
}

// A bare edge list read in the original format is still an empty graph,
// with the report as it always was, but standard error says what would
// read it. Files with e lines, or without lines of numbers, hear nothing.
TEST_F(ProgramTest, AnEdgeListInTheOriginalFormatIsWarnedOfOnStandardError) {
  const NamedFile file("bare.txt", "% from a collection\n1 2\n2 3\n");
  const std::vector<std::string> args = {"--problem", file.path(), "--N", "5", "--B", "2", "--x", "2", "--y", "1"};
  const Outcome bare = runProcess(programPath(), args);
  EXPECT_EQ(bare.status, 0);
  EXPECT_EQ(bare.err, "WARNING: " + file.path() +
                          " has no 'e u v' lines, yet its lines look like an edge list: to read it as one, use "
                          "--input-format edgelist\n");
  file.rewrite("c nothing\n");
  const Outcome empty = runProcess(programPath(), args);
  EXPECT_EQ(empty.err, "");
  EXPECT_EQ(maskedTimes(bare.out), maskedTimes(empty.out));

  file.rewrite("c numbered\ne 1 2\n1 2\n");
  EXPECT_EQ(runProcess(programPath(), args).err, "");
}

TEST_F(ProgramTest, AFileNotInItsFormatIsRefusedInOneLine) {
  const NamedFile file("bad.tsv", "a b\nc\n");
  const std::string line = file.path() + ":2: one field ('c'): an edge-list line is two vertex labels, 'u v'\n";
  const std::vector<std::string> args = {"--problem", file.path(), "--N", "5", "--B", "2", "--input-format",
                                         "edgelist"};
  const Outcome text = runProcess(programPath(), args);
  EXPECT_EQ(text.status, 1);
  EXPECT_EQ(text.out, polynomialBanner(file.path(), 1, 2, 5) + line);
  EXPECT_EQ(text.err, "");
  std::vector<std::string> json = args;
  json.insert(json.end(), {"--format", "json"});
  const Outcome noBanner = runProcess(programPath(), json);
  EXPECT_EQ(noBanner.status, 1);
  EXPECT_EQ(noBanner.out, line);

  const Outcome unknown = runProcess(programPath(), {"--problem", file.path(), "--N", "5", "--B", "2",
                                                     "--input-format", "csv"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.out, std::string(kExpectedHelp) + "\n");
}

// The console's named quantities, against values counted without the
// polynomial: colourings and spin sums over every assignment.

long long properColourings(const brelox::EdgeList& edges, int vertices, int k) {
  long long count = 0;
  std::vector<int> colour(static_cast<std::size_t>(vertices), 0);
  for (;;) {
    bool proper = true;
    for (const auto& [a, b] : edges) proper = proper && colour[a] != colour[b];
    count += proper ? 1 : 0;
    int i = 0;
    while (i < vertices && ++colour[static_cast<std::size_t>(i)] == k) colour[static_cast<std::size_t>(i++)] = 0;
    if (i == vertices) return count;
  }
}

// Sum over q-state assignments of prod over edges of weight(same state).
double stateSum(const brelox::EdgeList& edges, int vertices, int q, double same, double different) {
  double sum = 0;
  std::vector<int> state(static_cast<std::size_t>(vertices), 0);
  for (;;) {
    double term = 1;
    for (const auto& [a, b] : edges) term *= state[a] == state[b] ? same : different;
    sum += term;
    int i = 0;
    while (i < vertices && ++state[static_cast<std::size_t>(i)] == q) state[static_cast<std::size_t>(i++)] = 0;
    if (i == vertices) return sum;
  }
}

// A count beyond a double's 53 bits keeps every digit: the acyclic
// orientations of the 60-cycle are 2^60 - 2, which no double holds.
TEST_F(ProgramTest, ACountOfTheExactMethodIsItsIntegersDigits) {
#ifndef BRELOX_HAVE_EXACT
  GTEST_SKIP() << "the exact method is not in this build";
#endif
  const std::string cycle = brelox::testing::writeGraphFile(brelox::testing::cycleGraph(60), "cli_cycle60");
  const std::vector<std::string> args = {"--problem", cycle, "--quantity", "acyclic-orientations", "--method",
                                         "exact"};
  std::vector<std::string> json = args;
  json.insert(json.end(), {"--format", "json"});
  const Outcome text = runProcess(programPath(), args);
  const Outcome document = runProcess(programPath(), json);
  std::remove(cycle.c_str());
  ASSERT_EQ(text.status, 0) << text.out;
  EXPECT_NE(text.out.find("\nQuantity acyclic-orientations: 1152921504606846974 (exact)\n"), std::string::npos)
      << text.out;
  ASSERT_EQ(document.status, 0) << document.out;
  const nlohmann::json quantity = nlohmann::json::parse(document.out).at("quantity");
  EXPECT_EQ(quantity.at("name"), "acyclic-orientations");
  EXPECT_EQ(quantity.at("value"), "1152921504606846974");
  EXPECT_EQ(quantity.at("interval"), nlohmann::json::array({"1152921504606846974", "1152921504606846974"}));
  EXPECT_NEAR(quantity.at("log10").get<double>(), 60 * std::log10(2.0), 1e-12);
  EXPECT_EQ(quantity.at("RE").get<double>(), 0.0);
  EXPECT_FALSE(quantity.contains("lnZ"));
}

// Colourings sit at a signed point (x = 1 - k): the estimate of random
// runs is within 5 of its standard errors of the colourings counted, and
// its interval is the prefactor's image of T's, the right way round.
TEST_F(ProgramTest, ASignedQuantityIsWithinItsErrorsOfTheCountedValue) {
  const brelox::EdgeList grid = brelox::testing::gridGraph(3, 3);
  const std::string file = brelox::testing::writeGraphFile(grid, "cli_grid33");
  const Outcome got = runProcess(programPath(), {"--problem", file, "--quantity", "chromatic=3", "--method",
                                                 "guided", "--B", "2", "--N", "20000", "--seed", "5", "--format",
                                                 "json"});
  std::remove(file.c_str());
  ASSERT_EQ(got.status, 0) << got.out;
  const nlohmann::json document = nlohmann::json::parse(got.out);
  EXPECT_EQ(document.at("settings").at("x"), -2);
  EXPECT_EQ(document.at("settings").at("y"), 0);
  EXPECT_EQ(document.at("mode"), "truncated");
  const nlohmann::json quantity = document.at("quantity");
  const double counted = static_cast<double>(properColourings(grid, 9, 3));
  const double value = std::stod(quantity.at("value").get<std::string>());
  const double re = quantity.at("RE").get<double>();
  EXPECT_GT(re, 0.0);
  EXPECT_LE(std::abs(value - counted), 5 * re * std::abs(value)) << quantity;
  const double lower = std::stod(quantity.at("interval").at(0).get<std::string>());
  const double upper = std::stod(quantity.at("interval").at(1).get<std::string>());
  EXPECT_LT(lower, value);
  EXPECT_GT(upper, value);
}

// Potts (Fortuin-Kasteleyn, from beta) and Ising (spin form) on the
// diamond, whose budget of 10 keeps the whole tree: Z is the spin sum, and
// ln Z and ln Z per vertex come with it, in the text and in JSON.
TEST_F(ProgramTest, PottsAndIsingGiveTheSpinSumAndItsLogarithm) {
  const brelox::EdgeList diamond = {{0, 1}, {0, 2}, {1, 2}, {1, 3}, {2, 3}};
  const struct {
    const char* quantity;
    double z;
    const char* form;
  } cases[] = {
      {"potts=3,beta=0.5", stateSum(diamond, 4, 3, std::exp(0.5), 1), "Fortuin-Kasteleyn form"},
      {"potts=3,beta=0.5,J=-1", stateSum(diamond, 4, 3, std::exp(-0.5), 1), "Fortuin-Kasteleyn form"},
      {"ising=beta=0.3", stateSum(diamond, 4, 2, std::exp(0.3), std::exp(-0.3)), "spin form"},
  };
  for (const auto& c : cases) {
    const std::vector<std::string> args = {"--problem", diamond_, "--quantity", c.quantity, "--B", "10",
                                           "--N", "10", "--seed", "1", "--verb", "0"};
    std::vector<std::string> json = args;
    json.insert(json.end(), {"--format", "json"});
    const Outcome text = runProcess(programPath(), args);
    const Outcome document = runProcess(programPath(), json);
    ASSERT_EQ(document.status, 0) << c.quantity << document.out;
    const nlohmann::json quantity = nlohmann::json::parse(document.out).at("quantity");
    EXPECT_NEAR(std::stod(quantity.at("value").get<std::string>()), c.z, 1e-5 * c.z) << c.quantity;
    EXPECT_NEAR(quantity.at("lnZ").get<double>(), std::log(c.z), 1e-9) << c.quantity;
    EXPECT_NEAR(quantity.at("lnZPerVertex").get<double>(), std::log(c.z) / 4, 1e-9) << c.quantity;
    EXPECT_EQ(quantity.at("lnZError").get<double>(), 0.0) << c.quantity;
    ASSERT_EQ(text.status, 0) << c.quantity;
    EXPECT_NE(text.out.find("\nln Z = "), std::string::npos) << text.out;
    EXPECT_NE(text.out.find(c.form), std::string::npos) << text.out;
  }
}

// A quantity that cannot be asked, or makes no sense for the graph, is one
// line and status 1, in both formats.
TEST_F(ProgramTest, AQuantityRefusedSaysWhyInOneLine) {
  const std::string parted = brelox::testing::writeGraphFile({{0, 1}, {2, 3}}, "cli_parted");
  const struct {
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      {{"--problem", diamond_, "--quantity", "colourings=3"}, "Unknown quantity 'colourings=3': one of "},
      {{"--problem", diamond_, "--quantity", "chromatic=0"}, "chromatic=k needs k > 0 (given 0)"},
      {{"--problem", diamond_, "--quantity", "chromatic=3", "--x", "1", "--y", "0"},
       "A quantity sets the point and the mode itself: give it without x, y and trancation"},
      {{"--problem", diamond_, "--quantity", "spanning-trees", "--trancation", "0"},
       "A quantity sets the point and the mode itself: give it without x, y and trancation"},
      {{"--problem", parted, "--quantity", "reliability=0.9"},
       "reliability: the graph is not connected (2 components), so its all-terminal reliability is 0"},
  };
  for (const auto& c : cases) {
    for (const char* format : {"text", "json"}) {
      std::vector<std::string> args = c.args;
      args.insert(args.end(), {"--N", "10", "--B", "2", "--format", format});
      const Outcome got = runProcess(programPath(), args);
      EXPECT_EQ(got.status, 1) << c.line;
      EXPECT_EQ(got.err, "");
      // The last line says why (after the banner, in text, once the graph is read).
      const std::size_t start = got.out.rfind('\n', got.out.size() - 2);
      const std::string last = got.out.substr(start == std::string::npos ? 0 : start + 1);
      EXPECT_EQ(last.compare(0, c.line.size(), c.line), 0) << got.out;
      EXPECT_EQ(std::count(last.begin(), last.end(), '\n'), 1) << got.out;
      if (std::string(format) == "json") EXPECT_EQ(got.out, last);
    }
  }
  std::remove(parted.c_str());
}

TEST(BxDll, ExportedUnderItsTypeEncodingName) {
  const Outcome nm = runProcess("nm", {"-D", "--defined-only", programPath()});
  ASSERT_EQ(nm.status, 0) << nm.err;
  EXPECT_NE(nm.out.find(" T _Z6BX_DLLddPd\n"), std::string::npos) << nm.out;
  // Only the decorated name: the plain one belongs to the estimator library.
  EXPECT_EQ(nm.out.find(" BX_DLL\n"), std::string::npos);
}

TEST(BxDll, StoresTheSum) {
  double result = 0.0;
  BX_DLL(1.5, 2.25, &result);
  EXPECT_EQ(result, 3.75);
}

}  // namespace
