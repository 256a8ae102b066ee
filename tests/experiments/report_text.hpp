#pragma once
// Helpers for tests that read printed reports: running a mode into a string,
// masking the elapsed times, splitting lines and capturing standard output.

#include <cstddef>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "experiments/experiments.hpp"
#include "support/run_request.hpp"
#include "support/test_graphs.hpp"

namespace brelox::testing {

inline std::string report(Mode mode, const EdgeList& edges, Request request,
                          ReportFormat format = ReportFormat::text) {
  std::ostringstream out;
  request.mode = mode;
  run(edges, distinctVertices(edges), request, &out, format);
  return out.str();
}

// Every '\n' ends a line; a text that does not end with one yields a last
// piece, so a missing final line break shows as a difference.
inline std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  if (start < text.size()) lines.push_back(text.substr(start) + "<no line break>");
  return lines;
}

// Elapsed times differ between runs; everything else must not.
inline std::string maskTimes(const std::string& text) {
  const std::string experimentTime = "Total CPU time: ";
  const std::string averageTime = "AVERAGE CPU TIME:   ";
  const std::string seconds = " (sec)";
  std::string masked;
  for (const std::string& line : splitLines(text)) {
    if (line.rfind(experimentTime, 0) == 0) {
      masked += experimentTime + "<time>";
    } else if (line.rfind(averageTime, 0) == 0 && line.size() >= averageTime.size() + seconds.size() &&
               line.compare(line.size() - seconds.size(), seconds.size(), seconds) == 0) {
      masked += averageTime + "<time>" + seconds;
    } else {
      masked += line;
    }
    masked += '\n';
  }
  return masked;
}

// The texts between the given labels of a line, in order; the last field
// runs to the end of the line. Empty when a label is missing.
inline std::vector<std::string> fields(const std::string& line, const std::vector<std::string>& labels) {
  std::vector<std::string> values;
  std::size_t position = 0;
  for (std::size_t k = 0; k < labels.size(); ++k) {
    const std::size_t at = line.find(labels[k], position);
    if (at == std::string::npos || (k == 0 && at != 0)) return {};
    if (k > 0) values.back() = line.substr(position, at - position);
    position = at + labels[k].size();
    values.emplace_back(line.substr(position));
  }
  return values;
}

// The fields of every line that carries all the labels, first at its start.
inline std::vector<std::vector<std::string>> fieldsOfLines(const std::string& text,
                                                           const std::vector<std::string>& labels) {
  std::vector<std::vector<std::string>> found;
  for (const std::string& line : splitLines(text)) {
    std::vector<std::string> values = fields(line, labels);
    if (!values.empty()) found.push_back(std::move(values));
  }
  return found;
}

// Redirects std::cout into a string for its lifetime, exceptions included.
class CoutCapture {
 public:
  CoutCapture() : saved_(std::cout.rdbuf(buffer_.rdbuf())) {}
  ~CoutCapture() { std::cout.rdbuf(saved_); }
  CoutCapture(const CoutCapture&) = delete;
  CoutCapture& operator=(const CoutCapture&) = delete;
  std::string text() const { return buffer_.str(); }

 private:
  std::ostringstream buffer_;
  std::streambuf* saved_;
};

inline Request settings(int expnum, int B, int N, int verb, int x, int y, int mcore = 0) {
  return request(expnum, B, N, verb, mcore, x, y);
}

}  // namespace brelox::testing
