#include "graph/edge_list.hpp"

#include <cctype>
#include <fstream>
#include <limits>
#include <unordered_set>

namespace brelox {

void splitByDelimiter(const std::string& text, const std::string& delimiter,
                      std::vector<std::string>& tokens) {
  if (delimiter.empty()) {
    tokens.push_back(text);
    return;
  }
  std::string::size_type start = 0;
  for (;;) {
    const auto found = text.find(delimiter, start);
    if (found == std::string::npos) break;
    tokens.push_back(text.substr(start, found - start));
    start = found + delimiter.size();
  }
  tokens.push_back(text.substr(start));
}

VertexNumber parseVertexNumber(const std::string& token) {
  std::size_t i = 0;
  while (i < token.size() && std::isspace(static_cast<unsigned char>(token[i]))) ++i;
  bool negative = false;
  if (i < token.size() && (token[i] == '+' || token[i] == '-')) {
    negative = token[i] == '-';
    ++i;
  }
  // Accumulate the magnitude with a cap just past the 32-bit range, so an
  // arbitrarily long run of digits cannot overflow.
  constexpr std::int64_t cap = std::int64_t{1} << 32;
  std::int64_t magnitude = 0;
  for (; i < token.size() && std::isdigit(static_cast<unsigned char>(token[i])); ++i) {
    magnitude = magnitude * 10 + (token[i] - '0');
    if (magnitude > cap) magnitude = cap;
  }
  const std::int64_t value = negative ? -magnitude : magnitude;
  if (value > std::numeric_limits<VertexNumber>::max()) return std::numeric_limits<VertexNumber>::max();
  if (value < std::numeric_limits<VertexNumber>::min()) return std::numeric_limits<VertexNumber>::min();
  return static_cast<VertexNumber>(value);
}

void readGraphFile(std::string path, std::int32_t& edgeCount, std::int32_t& vertexCount,
                   EdgeList& edges) {
  std::ifstream file(path, std::ios::in | std::ios::binary);
  if (!file.is_open()) throw GraphFileError(path);

  std::unordered_set<VertexNumber> vertices;
  std::string line;
  std::vector<std::string> tokens;
  while (std::getline(file, line)) {
    // A CRLF file reads as an LF file. Only the line's end is trimmed: the
    // carriage return would otherwise stick to the last token, which the
    // decimal conversion ignores anyway, or make "c\r" miss the comment test.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    tokens.clear();
    splitByDelimiter(line, " ", tokens);
    if (tokens[0] != "e" || tokens.size() < 3) continue;
    const VertexNumber u = parseVertexNumber(tokens[1]);
    const VertexNumber v = parseVertexNumber(tokens[2]);
    edges.emplace_back(u, v);
    vertices.insert(u);
    vertices.insert(v);
  }
  vertexCount = static_cast<std::int32_t>(vertices.size());
  edgeCount = static_cast<std::int32_t>(edges.size());
}

}  // namespace brelox
