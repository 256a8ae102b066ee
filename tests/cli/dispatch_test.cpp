// The dispatch seen from inside: what reaches the runners, and how their
// failures come out.

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <new>
#include <stdexcept>
#include <streambuf>
#include <sstream>
#include <string>
#include <vector>

#include "cli/expected_help.hpp"
#include "cli/options.hpp"
#include "graph/edge_list.hpp"

namespace {

// Runs brelox::runProgram inside the test process with a runner of the test's choosing, so the
// parsed request, the printed text, the exit status and the error stream can be checked without
// estimating anything. An argument list goes through run() to runProgram, which hands a
// brelox::Request to the runner; record() appends it as a Call to the shared vector, and the test
// reads it back. That vector outlives a test, so the fixture empties it before each one and loops
// over several command lines empty it again themselves. Other tests pass a runner that throws, or
// an output stream that stops accepting characters, to see how failures come out.
struct Call {
  std::string runner;
  std::string problem;
  std::vector<double> numbers;  // the request's numbers of the mode, in the runners' order of old
  brelox::Request settings;
  brelox::ReportFormat format;
};

std::vector<Call> calls;

void record(brelox::Request s, brelox::ReportFormat format) {
  // The casts are needed because a braced list of doubles rejects integer variables as narrowing
  // conversions.
  const auto n = [](auto value) { return static_cast<double>(value); };
  if (s.mode == brelox::Mode::truncated) {
    // Six numbers here against eight in the other mode: verb and hasPoint are left out, and can
    // still be read from settings.
    calls.push_back({"truncated", s.problem, {n(s.expnum), n(s.B), n(s.N), n(s.mcore), s.x, s.y}, s, format});
  } else {
    // hasPoint comes last, as 1 or 0, so a test can read it with numbers.back().
    calls.push_back(
        {"polynomial", s.problem, {n(s.expnum), n(s.B), n(s.N), n(s.verb), n(s.mcore), s.x, s.y, n(s.hasPoint)}, s, format});
  }
}
const brelox::Runner recording = &record;

// The error stream must stay silent unless the test asks for what it got.
template <typename Char>
int run(std::vector<const Char*> args, std::ostream& out, const brelox::Runner& runner,
        std::string* errors = nullptr) {
  std::ostringstream err;
  // args has no null pointer after its last element, unlike the argv of main, so the count alone
  // marks the end.
  const int status = brelox::runProgram(static_cast<int>(args.size()), args.data(), out, err, runner);
  if (errors != nullptr) {
    *errors = err.str();
  } else {
    // EXPECT rather than ASSERT, since an ASSERT returns without a value and this function must
    // return the status.
    EXPECT_EQ(err.str(), "");
  }
  return status;
}

class DispatchTest : public ::testing::Test {
 protected:
  // Without this the size checks would also count the calls of earlier tests.
  void SetUp() override { calls.clear(); }
};

TEST_F(DispatchTest, TruncatedRunnerGetsItsArgumentsInOrder) {
  std::ostringstream out;
  // Each option has a number of its own, so two swapped fields can not go unnoticed.
  EXPECT_EQ(run<char>({"brelox", "--problem", "p.txt", "--N", "11", "--B", "12", "--x", "0",
                       "--y", "5", "--trancation", "1", "--expnum", "13", "--verb", "14",
                       "--mcore", "15"},
                      out, recording),
            0);
  // ASSERT ends the test here if nothing was recorded; calls[0] on an empty vector would be
  // undefined behaviour.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].runner, "truncated");
  EXPECT_EQ(calls[0].problem, "p.txt");
  // The order is expnum, B, N, mcore, x, y; the 14 given to --verb does not appear.
  EXPECT_EQ(calls[0].numbers, (std::vector<double>{13, 12, 11, 15, 0, 5}));
}

TEST_F(DispatchTest, PolynomialRunnerGetsItsArgumentsInOrder) {
  std::ostringstream out;
  EXPECT_EQ(run<char>({"brelox", "--problem", "p.txt", "--N", "11", "--B", "12", "--x", "3",
                       "--y", "4", "--expnum", "13", "--verb", "14", "--mcore", "15"},
                      out, recording),
            0);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].runner, "polynomial");
  // The order is expnum, B, N, verb, mcore, x, y, and the final 1 says that both coordinates were
  // given.
  EXPECT_EQ(calls[0].numbers, (std::vector<double>{13, 12, 11, 14, 15, 3, 4, 1}));
}

TEST_F(DispatchTest, AbsentOptionsKeepTheirInitialValues) {
  std::ostringstream out;
  EXPECT_EQ(run<char>({"brelox", "--problem", "p.txt", "--N", "0", "--B", "0"}, out, recording), 0);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].runner, "polynomial");
  // expnum, verb and mcore start at 1 and both coordinates at -1, with hasPoint 0; the zeros for B
  // and N were given and are kept.
  EXPECT_EQ(calls[0].numbers, (std::vector<double>{1, 0, 0, 1, 1, -1, -1, 0}));
}

// -1 once stood for a coordinate not given, so a point with a coordinate -1
// was silently not evaluated; on the command line, given is given.
TEST_F(DispatchTest, AGivenCoordinateIsAPointWhateverItsValue) {
  // The second pair equals the initial values of x and y, so only hasPoint can tell it from a
  // command line without a point.
  const std::vector<std::vector<const char*>> points = {{"--x", "2", "--y=-1"}, {"--x=-1", "--y=-1"}};
  for (const auto& point : points) {
    calls.clear();
    std::vector<const char*> args = {"brelox", "--problem", "p.txt", "--N", "1", "--B", "1"};
    args.insert(args.end(), point.begin(), point.end());
    std::ostringstream out;
    EXPECT_EQ(run<char>(args, out, recording), 0);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].numbers.back(), 1) << point[0];
  }
}

// The point of a temperature or a probability is real; every usual way of
// writing one is read, and anything else is refused in one line, not with
// the help text.
TEST_F(DispatchTest, CoordinatesAreRealNumbersInTheirUsualNotations) {
  const std::vector<std::pair<const char*, double>> read = {
      {"2", 2.0}, {"-1", -1.0}, {"2.5", 2.5}, {"1e-3", 1e-3}, {"-0.75", -0.75}, {"+2.5", 2.5}, {"-.5", -0.5}, {"3.", 3.0}};
  for (const auto& [text, value] : read) {
    calls.clear();
    // A named string, because the argument list keeps only the pointer from c_str() and the
    // characters must live until run() returns.
    const std::string x = std::string("--x=") + text;
    std::ostringstream out;
    EXPECT_EQ(run<char>({"brelox", "--problem", "p.txt", "--N", "1", "--B", "1", x.c_str(), "--y", "1.5"}, out,
                        recording),
              0)
        << text;
    ASSERT_EQ(calls.size(), 1u) << text;
    // The comparison is exact: the text must be read to the same double as the literal beside it.
    EXPECT_EQ(calls[0].settings.x, value) << text;
    EXPECT_EQ(calls[0].settings.y, 1.5);
  }
  // Several of these would pass a plain strtod, among them nan, inf and 0x10; 1e999 is a
  // well-formed number but too large for a double.
  for (const char* text : {"abc", "nan", "inf", "-inf", "1e999", "2,5", " ", "++2", "+-2", "0x10", "1.5.2"}) {
    calls.clear();
    const std::string y = std::string("--y=") + text;
    std::ostringstream out;
    EXPECT_EQ(run<char>({"brelox", "--problem", "p.txt", "--N", "1", "--B", "1", "--x", "2", y.c_str()}, out,
                        recording),
              1)
        << text;
    // The whole output is compared, so neither a banner nor the help text may come with the
    // refusal.
    EXPECT_EQ(out.str(), std::string("y must be a finite real number such as 2, -1, 2.5 or 1e-3, not '") + text + "'\n");
    EXPECT_TRUE(calls.empty()) << text;
  }
}

TEST_F(DispatchTest, MethodIsUniformUnlessGuidedIsAsked) {
  std::ostringstream out;
  EXPECT_EQ(run<char>({"brelox", "--problem", "p.txt", "--N", "1", "--B", "1"}, out, recording), 0);
  EXPECT_EQ(run<char>({"brelox", "--problem", "p.txt", "--N", "1", "--B", "1", "--method", "guided"}, out, recording),
            0);
  EXPECT_EQ(run<char>({"brelox", "--problem", "p.txt", "--N", "1", "--B", "1", "--method=uniform", "--x", "0",
                       "--y", "1", "--trancation", "1"},
                      out, recording),
            0);
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].settings.method, brelox::Method::uniform);
  EXPECT_EQ(calls[1].settings.method, brelox::Method::guided);
  EXPECT_EQ(calls[2].settings.method, brelox::Method::uniform);
}

TEST_F(DispatchTest, SeedFormatAndProgress) {
  std::ostringstream out;
  EXPECT_EQ(run<char>({"brelox", "--problem", "p.txt", "--N", "1", "--B", "1", "--seed", "18446744073709551615",
                       "--format", "json", "--progress"},
                      out, recording),
            0);
  ASSERT_EQ(calls.size(), 1u);
  // Compared as an integer from settings: this is 2^64 - 1, which a double can not hold exactly.
  EXPECT_EQ(calls[0].settings.seed, 18446744073709551615ull);
  EXPECT_EQ(calls[0].format, brelox::ReportFormat::json);
  EXPECT_TRUE(calls[0].settings.progress);
  EXPECT_EQ(calls[0].settings.problem, "p.txt");
  // Standard output carries the JSON document alone: no banner.
  EXPECT_EQ(out.str(), "");
}

TEST_F(DispatchTest, WithoutSeedTheClockInSecondsAndTheTextReport) {
  std::ostringstream out;
  // The clock is read on both sides of the runs, and the bounds include equality because all of it
  // may happen within one second.
  const auto before = static_cast<std::uint64_t>(std::time(nullptr));
  EXPECT_EQ(run<char>({"brelox", "--problem", "p.txt", "--N", "1", "--B", "1", "--seed=0"}, out, recording), 0);
  EXPECT_EQ(run<char>({"brelox", "--problem", "p.txt", "--N", "1", "--B", "1", "--format=text"}, out, recording), 0);
  const auto after = static_cast<std::uint64_t>(std::time(nullptr));
  ASSERT_EQ(calls.size(), 2u);
  // A seed of 0 that was given stays 0 and does not fall back to the clock.
  EXPECT_EQ(calls[0].settings.seed, 0u);
  EXPECT_GE(calls[1].settings.seed, before);
  EXPECT_LE(calls[1].settings.seed, after);
  for (const Call& c : calls) {
    EXPECT_EQ(c.format, brelox::ReportFormat::text);
    EXPECT_FALSE(c.settings.progress);
  }
}

TEST_F(DispatchTest, RefusedCombinationRunsNothing) {
  std::ostringstream out;
  EXPECT_EQ(run<char>({"brelox", "--problem", "p.txt", "--N", "1", "--B", "1", "--x", "1"}, out,
                      recording),
            1);
  EXPECT_TRUE(calls.empty());
}

// Fails as the file can not be read in the truncated mode, and by `fault`
// in the polynomial mode.
template <typename Fault>
brelox::Runner failing(Fault fault) {
  // fault is captured by copy because the returned runner is called after failing() has ended.
  return [fault](brelox::Request request, brelox::ReportFormat) {
    if (request.mode == brelox::Mode::truncated) throw brelox::GraphFileError(request.problem);
    fault();
  };
}
void outOfMemory() { throw std::bad_alloc(); }
// A standard exception other than bad_alloc, to reach the general branch rather than the one for
// memory.
void tooLong() { throw std::length_error("vector"); }
void notStandard() { throw 42; }

TEST_F(DispatchTest, RunnerFailuresAfterTheBanner) {
  const std::string truncatedBanner = std::string(79, '*') +
                                      "\nStarting (trancated) 1 experiments for g.txt (x,y)=(0,1)"
                                      "  with B=2 N=3\n" +
                                      std::string(79, '*') + "\n";
  const std::string polynomialBanner = std::string(51, '*') +
                                       "\nStarting 1 experiments for g.txt with B=2 N=3\n" +
                                       std::string(51, '*') + "\n";
  std::ostringstream unopened;
  // The fault passed here is not reached: in the truncated mode the runner throws GraphFileError
  // first.
  EXPECT_EQ(run<char>({"brelox", "--problem", "g.txt", "--N", "3", "--B", "2", "--trancation", "1",
                       "--x", "0", "--y", "1"},
                      unopened, failing(&outOfMemory)),
            1);
  // This message ends without a newline, unlike the one for memory below.
  EXPECT_EQ(unopened.str(), truncatedBanner + "Error in openening file");

  // Running out of memory is said as such; any other standard exception
  // still shows the help.
  std::ostringstream exhausted;
  EXPECT_EQ(run<char>({"brelox", "--problem", "g.txt", "--N", "3", "--B", "2"}, exhausted, failing(&outOfMemory)),
            1);
  EXPECT_EQ(exhausted.str(), polynomialBanner + "Not enough memory\n");

  std::ostringstream other;
  EXPECT_EQ(run<char>({"brelox", "--problem", "g.txt", "--N", "3", "--B", "2"}, other,
                      failing(&tooLong)),
            1);
  // After a failure the help comes without the usage example that an empty command line adds.
  EXPECT_EQ(other.str(), polynomialBanner + brelox::testing::kExpectedHelp + "\n");

  std::ostringstream ignored;
  // An int is not a std::exception, so it passes through runProgram and run() up to the test.
  EXPECT_THROW(run<char>({"brelox", "--problem", "g.txt", "--N", "3", "--B", "2"}, ignored,
                         failing(&notStandard)),
               int);
}

// A stream buffer that takes `room` characters and then refuses, as a full
// disk or a closed standard output does.
class FullBuffer : public std::streambuf {
 public:
  explicit FullBuffer(std::size_t room) : room_(room) {}

 protected:
  // No put area is ever set, so each character written arrives here and room_ counts them exactly.
  int_type overflow(int_type c) override {
    // Called with eof there is no character to store; not_eof reports success and leaves room_ as
    // it is.
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    // Returning eof is how the buffer tells the stream that the write failed, and the stream then
    // sets its error state.
    if (room_ == 0) return traits_type::eof();
    --room_;
    return c;
  }

 private:
  std::size_t room_;
};

TEST_F(DispatchTest, LostOutputEndsWithStatusOneAndOneLineOnTheErrorStream) {
  const std::string lost = std::string(brelox::kLostOutput) + "\n";
  struct Case {
    const char* name;
    std::vector<const char*> args;
    std::size_t room;
  };
  // A room of 60 takes the banner's first line, 51 stars and a newline, then the 8 letters of
  // "Starting", so the loss falls in mid-line.
  const std::vector<Case> cases = {
      // Nobody reads the report: the runner is not even called.
      {"banner lost", {"brelox", "--problem", "g.txt", "--N", "3", "--B", "2"}, 0},
      {"banner cut", {"brelox", "--problem", "g.txt", "--N", "3", "--B", "2"}, 60},
      {"help lost", {"brelox", "--help"}, 10},
      {"refusal lost", {"brelox", "--problem", "g.txt"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    calls.clear();
    FullBuffer buffer(c.room);
    std::ostream out(&buffer);
    std::string errors;
    EXPECT_EQ(run<char>(c.args, out, recording, &errors), 1);
    // This is the check that tells lost output apart, as help and refusals end with status 1 even
    // when they are written in full.
    EXPECT_EQ(errors, lost);
    EXPECT_TRUE(calls.empty());
  }
}

TEST_F(DispatchTest, WideArgumentsArriveAsUtf8) {
  std::ostringstream out;
  EXPECT_EQ(run<wchar_t>({L"brelox", L"--problem", L"gr\u00e4ph \u6f22.txt", L"--N", L"1", L"--B",
                          L"1"},
                         out, recording),
            0);
  ASSERT_EQ(calls.size(), 1u);
  // U+00E4 becomes the two bytes c3 a4 and U+6F22 the three bytes e6 bc a2, while the ASCII
  // characters and the space stay as they are.
  EXPECT_EQ(calls[0].problem, "gr\xc3\xa4ph \xe6\xbc\xa2.txt");

  std::ostringstream help;
  // The program name alone counts as an empty command line: help and usage are printed, and the
  // status is 1.
  EXPECT_EQ(run<wchar_t>({L"brelox"}, help, recording), 1);
  EXPECT_EQ(help.str(), std::string(brelox::testing::kExpectedHelp) + "\n" +
                            brelox::testing::kExpectedUsage);
}

}  // namespace
