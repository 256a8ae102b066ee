// The test host: loads Bxmex the way MATLAB does (LoadLibrary, then
// mexFunction), with stand-in libmx, libmex and libut beside it, so that
// the gateway finds and loads Brelox.dll with the real Windows loader; and
// loads Brelox.dll itself to call its plain-named entry points.
//
// Brelox.dll and the parallel library's DLL sit in the build folder, not
// beside this program: a call finds them through the DLL search folder the
// test sets, and without it the gateway must report the library missing.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <io.h>
#include <iterator>
#include <string>
#include <variant>
#include <vector>

#include <windows.h>

#include "library/library_entry.hpp"
#include "stand_in.hpp"

namespace {

// The build folder's paths, as Wine sees the host's file system.
std::string windowsPath(const std::string& path) { return path.size() > 0 && path[0] == '/' ? "Z:" + path : path; }
const std::string kBuildDir = windowsPath(BRELOX_BINARY_DIR);
const std::string kExamples = windowsPath(BRELOX_SOURCE_DIR "/examples");
const std::string kK4 = windowsPath(BRELOX_SOURCE_DIR "/tests/windows/k4.txt");

#if defined(_WIN64)
const std::string kGateway = kBuildDir + "/Bxmex.mexw64";
#else
const std::string kGateway = kBuildDir + "/Bxmex.mexw32";
#endif

// T(K4) = x^3 + 3x^2 + 2x + 4xy + 2y + 3y^2 + y^3, row = power of x.
const double kK4Table[7][7] = {{0, 2, 3, 1, 0, 0, 0}, {2, 4, 0, 0, 0, 0, 0}, {3, 0, 0, 0, 0, 0, 0},
                               {1, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0},
                               {0, 0, 0, 0, 0, 0, 0}};

using MexFunction = void (*)(int, mxArray**, int, const mxArray**);

// Where LoadLibrary looks for Brelox.dll during a test.
class DllFolder {
 public:
  explicit DllFolder(const std::string& folder) { SetDllDirectoryA(folder.c_str()); }
  ~DllFolder() { SetDllDirectoryA(nullptr); }
  DllFolder(const DllFolder&) = delete;
  DllFolder& operator=(const DllFolder&) = delete;
};

// What one call of the gateway gave: its printed lines, its error (if
// any) and its results.
struct Outcome {
  std::string printed;
  std::string errorId;
  std::string errorMessage;
  std::vector<mxArray*> results;
  double seconds = 0;

  Outcome() = default;
  Outcome(const Outcome&) = delete;
  Outcome& operator=(const Outcome&) = delete;
  ~Outcome() {
    for (mxArray* a : results)
      if (a != nullptr) standInDestroy(a);
  }
  float scalar(std::size_t i) const { return *static_cast<const float*>(mxGetData(results.at(i))); }
  // Element k of result i, a double array.
  double real(std::size_t i, std::size_t k = 0) const {
    return static_cast<const double*>(mxGetData(results.at(i)))[k];
  }
};

// An optional argument: [], a number or a text.
using Optional = std::variant<std::monostate, double, std::string>;

struct Call {
  MexFunction entry;
  int nlhs;
  std::vector<mxArray*> plhs;
  std::vector<const mxArray*> prhs;
};

DWORD WINAPI callOnThisThread(void* p) {
  auto* c = static_cast<Call*>(p);
  c->entry(c->nlhs, c->plhs.data(), static_cast<int>(c->prhs.size()), c->prhs.data());
  return 0;
}

// Calls Bxmex(file, numbers...) with nlhs results on a thread of its own
// (an error ends that thread), capturing what the process prints.
void callGateway(Outcome& out, const std::string& file, std::vector<double> numbers, int nlhs = 5,
                 const std::vector<Optional>& optional = {}) {
  HMODULE gateway = LoadLibraryA(kGateway.c_str());
  ASSERT_NE(gateway, nullptr) << "cannot load " << kGateway;
  auto entry = reinterpret_cast<MexFunction>(reinterpret_cast<void (*)()>(GetProcAddress(gateway, "mexFunction")));
  ASSERT_NE(entry, nullptr);

  Call call{entry, nlhs, std::vector<mxArray*>(static_cast<std::size_t>(std::max(nlhs, 5)), nullptr), {}};
  std::vector<mxArray*> arguments{standInText(file.c_str())};
  for (double d : numbers) arguments.push_back(standInDouble(d));
  for (const Optional& o : optional) {
    if (const auto* d = std::get_if<double>(&o)) {
      arguments.push_back(standInDouble(*d));
    } else if (const auto* t = std::get_if<std::string>(&o)) {
      arguments.push_back(standInText(t->c_str()));
    } else {
      arguments.push_back(standInEmpty());
    }
  }
  call.prhs.assign(arguments.begin(), arguments.end());
  standInClearError();

  char capture[MAX_PATH];
  GetTempFileNameA(".", "bxm", 0, capture);
  std::fflush(stdout);
  const int saved = _dup(1);
  FILE* file_ = std::fopen(capture, "w");
  _dup2(_fileno(file_), 1);
  const auto start = std::chrono::steady_clock::now();
  HANDLE thread = CreateThread(nullptr, 0, callOnThisThread, &call, 0, nullptr);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::fflush(stdout);
  _dup2(saved, 1);
  _close(saved);
  std::fclose(file_);
  std::ifstream in(capture, std::ios::binary);
  // Standard output is in text mode: a line ends in CR LF there.
  for (auto c = std::istreambuf_iterator<char>(in); c != std::istreambuf_iterator<char>(); ++c)
    if (*c != '\r') out.printed.push_back(*c);
  in.close();
  DeleteFileA(capture);

  out.errorId = standInErrorId();
  out.errorMessage = standInErrorMessage();
  out.results = call.plhs;
  for (mxArray* a : arguments) standInDestroy(a);
  FreeLibrary(gateway);
}

TEST(Bxmex, K4GivesItsSpanningTreesAndItsWholeTable) {
  const DllFolder libraries(kBuildDir);
  Outcome o;
  callGateway(o, kK4, {100, 10, 1, 1, 0, 1, 0});
  ASSERT_EQ(o.errorId, "") << o.errorMessage;
  EXPECT_EQ(o.printed, "");
  ASSERT_EQ(o.results.size(), 5u);
  for (mxArray* a : o.results) {
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(standInIsSingle(a));
  }
  EXPECT_EQ(o.scalar(0), 16.0f);
  EXPECT_EQ(o.scalar(1), 0.0f);
  ASSERT_EQ(mxGetM(o.results[2]), 7u);
  ASSERT_EQ(mxGetN(o.results[2]), 7u);
  const float* table = static_cast<const float*>(mxGetData(o.results[2]));
  for (int i = 0; i < 7; ++i)
    for (int j = 0; j < 7; ++j) EXPECT_EQ(table[i + 7 * j], kK4Table[i][j]) << "x^" << i << " y^" << j;
  EXPECT_GE(o.scalar(3), 0.0f);
  EXPECT_EQ(o.scalar(4), 0.0f);
}

TEST(Bxmex, TruncatedAtZeroOneOfK4) {
  const DllFolder libraries(kBuildDir);
  Outcome o;
  callGateway(o, kK4, {100, 10, 0, 1, 1, 2, 1});
  ASSERT_EQ(o.errorId, "") << o.errorMessage;
  EXPECT_EQ(o.scalar(0), 6.0f);  // T(K4; 0, 1)
  ASSERT_EQ(mxGetM(o.results[2]), 1u);
  ASSERT_EQ(mxGetN(o.results[2]), 1u);
  EXPECT_EQ(o.scalar(2), 6.0f);
}

TEST(Bxmex, RefusalsGiveTheirMessages) {
  const DllFolder libraries(kBuildDir);
  const std::string missing = kBuildDir + "/no_such_graph.txt";
  struct Case {
    const char* what;
    std::string file;
    std::vector<double> numbers;
    int nlhs;
    const char* errorId;
    std::string printed;
  };
  const Case cases[] = {
      {"one result", kK4, {100, 10, 1, 1, 0, 1, 0}, 1, "Bxmex:nargout", ""},
      {"eleven results", kK4, {100, 10, 1, 1, 0, 1, 0}, 11, "Bxmex:nargout", ""},
      {"seven arguments", kK4, {100, 10, 1, 1, 0, 1}, 5, "Bxmex:nargin", ""},
      {"missing file", missing, {100, 10, 1, 1, 0, 1, 0}, 5, "Bxmex:badResult",
       "cannot open graph file: " + missing + "\n"},
      {"B = -1", kK4, {-1, 10, 1, 1, 0, 1, 0}, 5, "Bxmex:badResult", "The budget must not be negative\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Outcome o;
    callGateway(o, c.file, c.numbers, c.nlhs);
    EXPECT_EQ(o.errorId, c.errorId);
    EXPECT_EQ(o.printed, c.printed);
    for (mxArray* a : o.results) EXPECT_EQ(a, nullptr);
  }
}

// The optional arguments go to BX_DLL_request, and its further results
// come back as doubles and a text.
TEST(Bxmex, OptionalArgumentsAndResults) {
  const DllFolder libraries(kBuildDir);
  {
    // At (1, 1) every guided run is the spanning-tree count.
    Outcome o;
    callGateway(o, kK4, {2, 10, 1, 1, 0, 1, 0}, 9, {std::string("guided"), 7.0, Optional{}, Optional{}});
    ASSERT_EQ(o.errorId, "") << o.errorMessage;
    EXPECT_EQ(o.printed, "");
    EXPECT_EQ(o.scalar(0), 16.0f);
    ASSERT_EQ(mxGetM(o.results[2]), 7u);
    for (std::size_t i : {5u, 6u, 8u}) EXPECT_TRUE(standInIsDouble(o.results[i])) << i;
    EXPECT_NEAR(o.real(5), 10.0, 1e-9);  // effective sample size
    EXPECT_EQ(o.real(6), 10.0);          // runs
    EXPECT_STREQ(standInTextOf(o.results[7]), "runs");
    ASSERT_EQ(mxGetN(o.results[8]), 2u);
    EXPECT_NEAR(o.real(8, 0), 16.0, 1e-9);
    EXPECT_NEAR(o.real(8, 1), 16.0, 1e-9);
  }
  {
    // A seeded uniform estimate of T(K4; 2, 2) = 64 that stops at its target.
    Outcome first, again;
    const std::vector<Optional> options{std::string("uniform"), 3.0, 0.05};
    callGateway(first, kK4, {1, 1000000, 2, 2, 0, 1, 0}, 8, options);
    callGateway(again, kK4, {1, 1000000, 2, 2, 0, 1, 1}, 8, options);
    ASSERT_EQ(first.errorId, "") << first.errorMessage;
    ASSERT_EQ(again.errorId, "") << again.errorMessage;
    EXPECT_STREQ(standInTextOf(first.results[7]), "target");
    EXPECT_LE(first.scalar(1), 0.05f);
    EXPECT_EQ(first.scalar(0), again.scalar(0));
    EXPECT_EQ(first.real(6), again.real(6));
  }
  struct Case {
    const char* what;
    std::vector<Optional> optional;
    int nlhs;
    const char* errorId;
    std::string printed;
  };
  const Case refusals[] = {
      {"a number for the method", {5.0}, 5, "Bxmex:badArgument", ""},
      {"a negative seed", {Optional{}, -1.0}, 5, "Bxmex:badArgument", ""},
      {"a fractional seed", {Optional{}, 2.5}, 5, "Bxmex:badArgument", ""},
      {"a text for the target", {Optional{}, Optional{}, std::string("0.01")}, 5, "Bxmex:badArgument", ""},
      {"fifteen arguments", {Optional{}, Optional{}, Optional{}, Optional{}, Optional{}, Optional{}, Optional{}}, 5,
       "Bxmex:nargin", ""},
      {"an unknown method", {std::string("fast")}, 5, "Bxmex:badResult",
       "method must be 'uniform', 'guided', 'exact', 'auto' or 'frontier', not 'fast'\n"},
      {"a negative budget", {Optional{}, Optional{}, Optional{}, -2.0}, 6, "Bxmex:badResult",
       "The time budget must be a positive number of seconds\n"},
      {"the exact method", {std::string("exact")}, 5, "Bxmex:badResult",
       "the exact method is not in this build (it needs GMP)\n"},
  };
  for (const Case& c : refusals) {
    SCOPED_TRACE(c.what);
    Outcome o;
    callGateway(o, kK4, {100, 10, 1, 1, 0, 1, 0}, c.nlhs, c.optional);
    EXPECT_EQ(o.errorId, c.errorId);
    EXPECT_EQ(o.printed, c.printed);
    for (mxArray* a : o.results) EXPECT_EQ(a, nullptr);
  }
}

TEST(Bxmex, AMissingLibraryIsReportedWithoutResults) {
  const DllFolder nowhere("");
  Outcome o;
  callGateway(o, kK4, {100, 10, 1, 1, 0, 1, 0});
  EXPECT_EQ(o.errorId, "");
  EXPECT_EQ(o.printed,
            "Failed to load the  Brelox.dll library. Try using x86 or x64 version which should be matlab "
            "compatable.\n");
  for (mxArray* a : o.results) EXPECT_EQ(a, nullptr);
}

TEST(Bxmex, AnInterruptStopsALongEstimate) {
  const DllFolder libraries(kBuildDir);
  standInInterruptAfter(500);
  Outcome o;
  // Millions of runs on the 10 x 10 grid: hours, were it not stopped.
  callGateway(o, kExamples + "/grid_10x10.txt", {100, 5000000, 1, 1, 0, 1, 1});
  standInInterruptAfter(0);
  EXPECT_EQ(o.errorId, "Bxmex:interrupted");
  EXPECT_EQ(o.printed, "The estimate was cancelled\n");
  EXPECT_LT(o.seconds, 30.0);
  for (mxArray* a : o.results) EXPECT_EQ(a, nullptr);
}

// The estimator library through its plain-named exports, as a host built
// with the same compiler calls it.
using Entry = void (*)(std::string, double, double, double, double, double, double, double, double*, double*,
                       std::vector<std::vector<double>>*, double*, double*);
using GuidedEntry = void (*)(std::string, double, double, double, double, double, double, double, double*,
                             double*, std::vector<std::vector<double>>*, double*, double*, double*,
                             const std::atomic<bool>*);

TEST(BreloxDll, PlainNamedEntryPointsGiveK4) {
  const DllFolder libraries(kBuildDir);
  HMODULE library = LoadLibraryA("Brelox.dll");
  ASSERT_NE(library, nullptr);
  auto plain = reinterpret_cast<Entry>(reinterpret_cast<void (*)()>(GetProcAddress(library, "BX_DLL")));
  auto guided = reinterpret_cast<GuidedEntry>(reinterpret_cast<void (*)()>(GetProcAddress(library, "BX_DLL_guided")));
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(guided, nullptr);
  EXPECT_NE(GetProcAddress(library, "BX_DLL_cancellable"), nullptr);
  {
    double estimate = 0, error = 0, time = 0, maxError = 0;
    std::vector<std::vector<double>> table;
    plain(kK4, 100, 10, 1, 1, 0, 1, 1, &estimate, &error, &table, &time, &maxError);
    EXPECT_EQ(estimate, 16.0);
    ASSERT_EQ(table.size(), 7u);
    for (int i = 0; i < 7; ++i) {
      ASSERT_EQ(table[i].size(), 7u);
      for (int j = 0; j < 7; ++j) EXPECT_EQ(table[i][j], kK4Table[i][j]);
    }
  }
  {
    double estimate = 0, error = 0, time = 0, maxError = 0, ess = 0;
    std::vector<std::vector<double>> table;
    guided(kK4, 2, 20, 1, 1, 0, 1, 1, &estimate, &error, &table, &time, &maxError, &ess, nullptr);
    // At (1, 1) every guided run is the spanning-tree count.
    EXPECT_NEAR(estimate, 16.0, 1e-9);
    EXPECT_NEAR(ess, 20.0, 1e-6);
  }
  {
    auto request =
        reinterpret_cast<decltype(&BX_DLL_request)>(reinterpret_cast<void (*)()>(GetProcAddress(library, "BX_DLL_request")));
    ASSERT_NE(request, nullptr);
    // B = 2, N = 20 at (1, 1), all cores, guided, seed 5.
    const BxRequest settings{sizeof(BxRequest), 2, 20, 1, 1, 0, 1, 1, "guided", 1, 5, 0, 0, 0, 0, nullptr};
    BxResults results{};
    results.size = sizeof results;
    std::vector<std::vector<double>> table;
    request(kK4, &settings, &results, &table);
    EXPECT_NEAR(results.estimate, 16.0, 1e-9);
    EXPECT_NEAR(results.effectiveSampleSize, 20.0, 1e-6);
    EXPECT_EQ(results.runs, 20);
    EXPECT_EQ(results.stoppedBy, BX_STOPPED_BY_RUNS);
    EXPECT_EQ(table.size(), 7u);
  }
  FreeLibrary(library);
}

}  // namespace
