#pragma once
// The edge-list graph file: one edge per line "e u v", comments "c ...",
// every other line ignored. Tokens are separated by single spaces.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace brelox {

using VertexNumber = std::int32_t;
// Edges in file order; an edge's id is its position. Loops and repeats kept.
using EdgeList = std::vector<std::pair<VertexNumber, VertexNumber>>;

// Raised instead of ending the process, so that a library host survives a
// missing or unreadable file; the console program turns it into its message
// and status.
class GraphFileError : public std::runtime_error {
 public:
  explicit GraphFileError(const std::string& path)
      : std::runtime_error("cannot open graph file: " + path) {}
};

// Appends the pieces of text between occurrences of delimiter; every
// delimiter ends a piece, so empty pieces are kept and the piece after the
// last delimiter is always appended.
void splitByDelimiter(const std::string& text, const std::string& delimiter,
                      std::vector<std::string>& tokens);

// Decimal conversion of a token as the C library's atoi reads it (leading
// white space, optional sign, longest run of digits, rest ignored, 0 when
// there are no digits), except that values outside the 32-bit range
// saturate at its ends instead of being undefined.
VertexNumber parseVertexNumber(const std::string& token);

// Reads path into edges (appended) and sets the number of edges and of
// distinct vertex numbers. An "e" line with fewer than three tokens is
// skipped. Memory does not grow with the length of a line.
// Throws GraphFileError when the file cannot be opened, is not a regular
// file, a pipe or a terminal (a directory, a device), or cannot be read to
// its end: a graph read in part is no answer. Allocation failures propagate.
void readGraphFile(std::string path, std::int32_t& edgeCount,
                   std::int32_t& vertexCount, EdgeList& edges);

}  // namespace brelox
