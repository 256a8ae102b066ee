// A stand-in for the estimator library with the same entry points: it
// echoes what arrived and returns tables chosen by the first scalar, so the
// gateway can be checked without estimating anything. Built with
// BXMEX_ECHO_BX_DLL_ONLY it stands for a library older than BX_DLL_request.

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "library/library_entry.hpp"

using Table = std::vector<std::vector<double>>;

namespace {

// Counts calls since this copy of the library was loaded: 1 on every call
// when the gateway unloads the library after each one.
int callsSinceLoad = 0;

enum Mode { kEcho = 0, kTwoByTwo, kThreeWide, kEmptyFirstRow, kNoRows, kTooFewRows, kShortRow, kThrow };

Table chosenTable(int mode) {
  switch (mode) {
    case kTwoByTwo: return {{1, 2}, {3, 4}};
    case kThreeWide: return {{1, 2, 3}, {4, 5, 6, 91}, {7, 8, 9, 92}, {93, 94, 95, 96}};
    case kEmptyFirstRow: return {{}, {5}};
    case kNoRows: return {};
    case kTooFewRows: return {{1, 2, 3}, {4, 5, 6}};
    case kShortRow: return {{1, 2}, {3}};
    default: throw std::runtime_error("echo library asked to fail");
  }
}

}  // namespace

// Results 1-4 echo scalars 2-5. In echo mode the table is n x n with
// n = max(8, L + 1): row 0 holds the seven scalars and the call count,
// row 1 the text length L and then its L bytes (as unsigned values), row 2
// each scalar's distance from the nearest float: non-zero only for a
// scalar that arrived with more than single precision.
extern "C" __attribute__((visibility("default"))) void BX_DLL(std::string text, double s1, double s2, double s3,
                                                              double s4, double s5, double s6, double s7,
                                                              double* r1, double* r2, Table* table, double* r3,
                                                              double* r4) {
  ++callsSinceLoad;
  *r1 = s2;
  *r2 = s3;
  *r3 = s4;
  *r4 = s5;
  const int mode = static_cast<int>(s1);
  if (mode != kEcho) {
    *table = chosenTable(mode);
    return;
  }
  const std::size_t n = std::max<std::size_t>(8, text.size() + 1);
  table->assign(n, std::vector<double>(n, 0.0));
  const double scalars[] = {s1, s2, s3, s4, s5, s6, s7, static_cast<double>(callsSinceLoad)};
  for (std::size_t j = 0; j < 8; ++j) (*table)[0][j] = scalars[j];
  for (std::size_t j = 0; j < 7; ++j) (*table)[2][j] = scalars[j] - static_cast<float>(scalars[j]);
  (*table)[1][0] = static_cast<double>(text.size());
  for (std::size_t j = 0; j < text.size(); ++j) (*table)[1][j + 1] = static_cast<unsigned char>(text[j]);
}

#ifndef BXMEX_ECHO_BX_DLL_ONLY
// Results as BX_DLL's echo for the five (B picks the table), then the seed
// as the effective sample size, 4242 runs, expnum as stoppedBy and
// [targetRE, seconds] as the interval. In echo mode the table is n x n with
// n = max(10, M + 1): row 0 holds the seven numbers, the call count,
// whether the request's size is this header's and whether a cancellation
// flag came; row 1 the method's length M (-1: null) and its bytes; row 2
// seedGiven, seed, targetREGiven, targetRE, secondsGiven, seconds and the
// text's length.
extern "C" void BX_DLL_request(std::string text, const BxRequest* request, BxResults* results, Table* table) {
  ++callsSinceLoad;
  const BxRequest& q = *request;
  BxResults& r = *results;
  r.estimate = q.N;
  r.error = q.x;
  r.time = q.y;
  r.maxError = q.trancation;
  r.effectiveSampleSize = static_cast<double>(q.seed);
  r.runs = 4242;
  r.stoppedBy = static_cast<std::int32_t>(q.expnum);
  r.lower = q.targetRE;
  r.upper = q.seconds;
  const int mode = static_cast<int>(q.B);
  if (mode != kEcho) {
    *table = chosenTable(mode);
    return;
  }
  const std::string method = q.method != nullptr ? q.method : "";
  const std::size_t n = std::max<std::size_t>(10, method.size() + 1);
  table->assign(n, std::vector<double>(n, 0.0));
  const double row0[] = {q.B,
                         q.N,
                         q.x,
                         q.y,
                         q.trancation,
                         q.expnum,
                         q.mcore,
                         static_cast<double>(callsSinceLoad),
                         q.size == sizeof(BxRequest) ? 1.0 : 0.0,
                         q.cancel != nullptr ? 1.0 : 0.0};
  std::copy(std::begin(row0), std::end(row0), (*table)[0].begin());
  (*table)[1][0] = q.method != nullptr ? static_cast<double>(method.size()) : -1.0;
  for (std::size_t j = 0; j < method.size(); ++j) (*table)[1][j + 1] = static_cast<unsigned char>(method[j]);
  const double row2[] = {static_cast<double>(q.seedGiven), static_cast<double>(q.seed),
                         static_cast<double>(q.targetREGiven), q.targetRE,
                         static_cast<double>(q.secondsGiven), q.seconds,
                         static_cast<double>(text.size())};
  std::copy(std::begin(row2), std::end(row2), (*table)[2].begin());
}
#endif
