// brelox-mpi observed from outside: mpiexec with three processes on this
// machine against the single-process program with the same seed.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <cmath>
#include <cstdio>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/test_graphs.hpp"

extern char** environ;

namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

struct Outcome {
  std::string out;
  std::string err;
  int status = -1;
  double seconds = 0.0;
};

// A job that outlives this is taken for a hang and ended.
constexpr int kHangSeconds = 120;

// Runs the command with standard input from /dev/null (as in CI), both
// output streams drained together.
Outcome runCommand(const std::vector<std::string>& command) {
  int outPipe[2], errPipe[2];
  if (pipe(outPipe) != 0 || pipe(errPipe) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
  for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) posix_spawn_file_actions_addclose(&actions, fd);
  std::vector<char*> argv;
  for (const auto& a : command) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto start = Clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(outPipe[1]);
  close(errPipe[1]);
  if (spawned != 0) throw std::runtime_error("cannot start " + command[0]);

  Outcome outcome;
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&outcome.out, &outcome.err};
  int open = 2;
  while (open > 0) {
    if (Clock::now() - start > std::chrono::seconds(kHangSeconds)) {
      // mpirun ends its processes on SIGTERM; SIGKILL would orphan them.
      kill(pid, SIGTERM);
      break;
    }
    if (poll(fds, 2, 1000) < 0) break;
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
  for (const pollfd& f : fds) {
    if (f.fd >= 0) close(f.fd);
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  outcome.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  outcome.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return outcome;
}

Outcome single(const std::vector<std::string>& args) {
  std::vector<std::string> command = {BRELOX_PROGRAM};
  command.insert(command.end(), args.begin(), args.end());
  return runCommand(command);
}

// Open MPI's launcher as CI runs it: as root, more processes than cores,
// shared memory between processes on this machine.
Outcome mpi(int processes, const std::vector<std::string>& args) {
  std::vector<std::string> command = {BRELOX_MPIEXEC, "--oversubscribe", "--allow-run-as-root", "--mca", "btl",
                                      "self,vader",   "-np",             std::to_string(processes),
                                      BRELOX_MPI_PROGRAM};
  command.insert(command.end(), args.begin(), args.end());
  return runCommand(command);
}

std::string maskTimes(const std::string& text) {
  return std::regex_replace(text, std::regex("(Total CPU time: |AVERAGE CPU TIME:   )[^ \n]+"), "$1<time>");
}

// Figures within 1e-12 relative (an estimate by its log10), times
// skipped, everything else equal.
void expectSameFigures(const json& expected, const json& actual, const std::string& where) {
  ASSERT_EQ(expected.type(), actual.type()) << where;
  if (expected.is_object()) {
    ASSERT_EQ(expected.size(), actual.size()) << where;
    for (const auto& [key, value] : expected.items()) {
      ASSERT_TRUE(actual.contains(key)) << where << "." << key;
      if (key == "time" || key == "pilotSeconds") continue;
      if (key == "log10" && value.is_number()) {
        EXPECT_LE(std::fabs(value.get<double>() - actual[key].get<double>()) * std::log(10.0), 1e-12)
            << where << ".log10";
        continue;
      }
      expectSameFigures(value, actual[key], where + "." + key);
    }
  } else if (expected.is_array()) {
    ASSERT_EQ(expected.size(), actual.size()) << where;
    for (std::size_t i = 0; i < expected.size(); ++i)
      expectSameFigures(expected[i], actual[i], where + "[" + std::to_string(i) + "]");
  } else if (expected.is_number_float()) {
    const double e = expected.get<double>();
    const double a = actual.get<double>();
    EXPECT_LE(std::fabs(a - e), 1e-12 * std::fabs(e)) << where << ": " << e << " against " << a;
  } else {
    EXPECT_EQ(expected, actual) << where;
  }
}

class MpiProgram : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    grid_ = brelox::testing::writeGraphFile(brelox::testing::gridGraph(3, 4), "mpi_grid");
  }
  static void TearDownTestSuite() { std::remove(grid_.c_str()); }
  static std::string grid_;  // 17 edges
};
std::string MpiProgram::grid_;

TEST_F(MpiProgram, ThreeProcessesGiveTheSingleProcessFigures) {
  using V = std::vector<std::string>;
  // 301 runs make blocks of 100, 100 and 101.
  const V common = {"--problem", grid_, "--B", "3", "--expnum", "2", "--seed", "12345", "--format", "json"};
  const std::vector<std::pair<std::string, V>> cases = {
      {"polynomial with a point and the tables", {"--N", "301", "--x", "2", "--y", "3", "--verb", "2"}},
      {"polynomial without a point", {"--N", "301", "--verb", "1", "--mcore", "0"}},
      {"truncated", {"--N", "301", "--trancation", "1", "--x", "0", "--y", "2"}},
      {"guided", {"--N", "60", "--x", "2", "--y", "3", "--verb", "2", "--method", "guided"}},
      // Rounds: every process stops where the single process stops.
      {"target RE, the tables in rounds", {"--target-re", "0.03", "--verb", "2", "--x", "2", "--y", "3"}},
      {"target RE, truncated guided", {"--target-re", "0.01", "--trancation", "1", "--x", "0", "--y", "2", "--method",
                                       "guided"}},
      {"target RE bounded by N", {"--N", "250", "--target-re", "0.0001", "--x", "2", "--y", "3"}},
  };
  for (const auto& [name, more] : cases) {
    V args = common;
    args.insert(args.end(), more.begin(), more.end());
    const Outcome expected = single(args);
    const Outcome actual = mpi(3, args);
    ASSERT_EQ(expected.status, 0) << name << "\n" << expected.out << expected.err;
    ASSERT_EQ(actual.status, 0) << name << "\n" << actual.out << actual.err;
    expectSameFigures(json::parse(expected.out), json::parse(actual.out), name);
  }
}

// One process makes every run and merges nothing: the single-process
// program's bits. Three processes print the same six digits here.
TEST_F(MpiProgram, TextReportIsTheSingleProcessReport) {
  const std::vector<std::string> args = {"--problem", grid_, "--B", "2",   "--N",     "200", "--x",
                                         "1",         "--y", "1", "--verb", "2",     "--seed", "7"};
  const Outcome expected = single(args);
  ASSERT_EQ(expected.status, 0);
  for (const int processes : {1, 3}) {
    const Outcome actual = mpi(processes, args);
    EXPECT_EQ(actual.status, 0) << actual.err;
    EXPECT_EQ(maskTimes(actual.out), maskTimes(expected.out)) << processes << " processes";
  }
}

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The first process writes every process's runs, in run order: the file is
// the single-process program's, byte for byte (the runs are the same runs).
// 9001 runs make blocks of 3000 and 3001, more than one message each.
TEST_F(MpiProgram, TheRunsFileIsTheSingleProcessFile) {
  // Fresh temporary paths, which the programs overwrite.
  const std::string expectedPath = brelox::testing::writeGraphFile({}, "runs_single");
  const std::string actualPath = brelox::testing::writeGraphFile({}, "runs_mpi");
  for (const char* method : {"uniform", "guided"}) {
    const std::vector<std::string> args = {"--problem", grid_,  "--B",     "1",   "--N",     "9001",
                                           "--x",       "2",    "--y",     "1",   "--expnum", "2",
                                           "--seed",    "7",    "--verb",  "0",   "--mcore", "0",
                                           "--method",  method, "--runs-out"};
    std::vector<std::string> one = args;
    one.push_back(expectedPath);
    std::vector<std::string> three = args;
    three.push_back(actualPath);
    ASSERT_EQ(single(one).status, 0);
    const Outcome actual = mpi(3, three);
    ASSERT_EQ(actual.status, 0) << actual.err;
    const std::string expected = fileText(expectedPath);
    EXPECT_EQ(std::count(expected.begin(), expected.end(), '\n'), 2 + 2 * 9001) << method;
    EXPECT_EQ(fileText(actualPath), expected) << method;
  }
  std::remove(expectedPath.c_str());
  std::remove(actualPath.c_str());
}

// Every process meets these failures alike: the message once, a non-zero
// status, and no process left waiting.
TEST_F(MpiProgram, FailuresEndTheJobWithTheMessageOnce) {
  using V = std::vector<std::string>;
  // Its tree is 2^81 states wide before the first leaf: no budget of that
  // size fits (one run at a time, so that the budget offered is the same).
  const std::string wide = brelox::testing::writeGraphFile(brelox::testing::gridGraph(10, 10), "mpi_wide");
  const std::vector<std::pair<std::string, V>> cases = {
      {"budget too large", {"--problem", wide, "--B", "2147483647", "--N", "10", "--mcore", "0"}},
      {"unreadable file", {"--problem", "/nonexistent/brelox/graph.txt", "--B", "2", "--N", "10"}},
      {"a directory", {"--problem", "/", "--B", "2", "--N", "10", "--format", "json"}},
      {"no sample size", {"--problem", grid_, "--B", "2"}},
      {"bad value", {"--problem", grid_, "--B", "2", "--N", "ten"}},
      {"runs file", {"--problem", grid_, "--B", "2", "--N", "10", "--runs-out", "/nonexistent/brelox/runs.csv"}},
  };
  for (const auto& [name, args] : cases) {
    const Outcome expected = single(args);
    const Outcome actual = mpi(3, args);
    EXPECT_EQ(expected.status, 1) << name;
    EXPECT_NE(actual.status, 0) << name;
    EXPECT_EQ(actual.out, expected.out) << name;
    EXPECT_LT(actual.seconds, 30.0) << name;
  }
  std::remove(wide.c_str());
}

// A failure of the first process alone (here: its standard output closed,
// found before any exchange) leaves the others waiting for the graph: the
// job is aborted after the grace period instead of hanging.
TEST_F(MpiProgram, AFailureOfOneProcessAbortsTheJob) {
  const std::string args = " --problem " + grid_ + " --B 2 --N 100000 --seed 1 --verb 0";
  const Outcome outcome =
      runCommand({BRELOX_MPIEXEC, "--oversubscribe", "--allow-run-as-root", "--mca", "btl", "self,vader", "-np", "1",
                  "sh", "-c", std::string("exec ") + BRELOX_MPI_PROGRAM + args + " >&-", ":", "-np", "2",
                  "sh", "-c", std::string("exec ") + BRELOX_MPI_PROGRAM + args});
  EXPECT_NE(outcome.status, 0);
  EXPECT_NE(outcome.err.find("brelox: the output could not be written"), std::string::npos) << outcome.err;
  EXPECT_LT(outcome.seconds, 60.0);
}

}  // namespace
