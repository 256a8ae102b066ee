#pragma once
// Requests as the tests write them, and the runners' work with a report
// printed as the console program prints it.

#include <iosfwd>
#include <optional>

#include "experiments/experiments.hpp"
#include "experiments/json_report.hpp"
#include "experiments/reports.hpp"
#include "experiments/request.hpp"

namespace brelox::testing {

// The request of these settings, seeded with 0; -1 in either coordinate is
// no point, as the estimator library reads it.
inline Request request(int expnum, int B, int N, int verb, int mcore, int x, int y,
                       Mode mode = Mode::polynomial) {
  CallSettings s;
  s.expnum = expnum;
  s.B = B;
  s.N = N;
  s.verb = verb;
  s.mcore = mcore;
  if (x != -1 && y != -1) {
    s.x = x;
    s.y = y;
  }
  if (mode == Mode::truncated) s.truncation = 1;
  s.seed = 0;
  Request r = requestOf(s);
  // Without a point the coordinates stay as given.
  r.x = x;
  r.y = y;
  return r;
}

// The request on the graph; with report, its text or JSON report printed
// there, and with progress a progress line.
inline Result run(const EdgeList& edges, std::int32_t vertices, const Request& r, std::ostream* report = nullptr,
                  ReportFormat format = ReportFormat::text, std::ostream* progress = nullptr) {
  std::optional<TextReport> text;
  std::optional<JsonReport> json;
  ReportView* view = nullptr;
  if (report && format == ReportFormat::text) view = &text.emplace(*report);
  if (report && format == ReportFormat::json) view = &json.emplace(*report);
  Graph graph;
  graph.edges = edges;
  graph.vertexCount = vertices;
  return estimate(r, graph, view, progress);
}

inline TruncatedSummary runTruncated(const EdgeList& edges, std::int32_t vertices, Request r,
                                     std::ostream* report = nullptr, ReportFormat format = ReportFormat::text,
                                     std::ostream* progress = nullptr) {
  r.mode = Mode::truncated;
  return run(edges, vertices, r, report, format, progress).truncated;
}

inline PolynomialSummary runPolynomial(const EdgeList& edges, std::int32_t vertices, Request r,
                                       std::ostream* report = nullptr, ReportFormat format = ReportFormat::text,
                                       std::ostream* progress = nullptr) {
  r.mode = Mode::polynomial;
  return run(edges, vertices, r, report, format, progress).polynomial;
}

}  // namespace brelox::testing
