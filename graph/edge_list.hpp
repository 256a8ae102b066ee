#pragma once
// The edge-list graph file: one edge per line "e u v", comments "c ...",
// every other line ignored. Tokens are separated by single spaces.
// Graph files in the formats network collections publish (bare "u v"
// lines, Matrix Market) are read by their own readers below.

#include <cstdint>
#include <iosfwd>
#include <optional>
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

// A file that was read but is not a graph in the format it was read in:
// what() is the one line that says where and why ("name:line: ...").
class GraphFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// original: the "e u v" file above, read exactly as it always was;
// edgelist: "u v" lines as network collections publish them;
// mtx: a Matrix Market coordinate file.
enum class InputFormat { original, edgelist, mtx };

const char* nameOf(InputFormat format);
std::optional<InputFormat> inputFormatNamed(const std::string& name);
// "'original', 'edgelist' or 'mtx'", for messages that list them.
std::string inputFormatChoices();
// The format of a file when none is named: a ".mtx" name says what it holds
// (read in the original format it would be an empty graph).
InputFormat inputFormatOfName(const std::string& path);

// A graph as a format reader leaves it. vertexCount counts the distinct
// vertices that occur on edges, as readGraphFile's does. notes: lines for
// standard error about what was read but not used (weights, values).
struct GraphText {
  EdgeList edges;
  std::int32_t vertexCount = 0;
  std::vector<std::string> notes;
  // Original format only: no edge was read, yet some line is two or more
  // numbers, as in an edge list; a hint for the surface to give.
  bool looksLikeEdgeList = false;
};

// "u v" lines, split at spaces and tabs; blank lines and lines starting
// with # or % are skipped, and so is a UTF-8 byte order mark. Labels are any text without white space, and the
// vertices are numbered 0, 1, ... in order of first appearance, so "1" and
// "01" are two vertices. Columns after the second (weights, times) are
// ignored, with one note. Loops and repeated pairs are kept.
// name: the file as messages call it. Throws GraphFormatError for a line of
// one field or with control characters (a binary file).
GraphText readEdgeListText(std::istream& in, const std::string& name);

// A Matrix Market coordinate file of a square matrix (pattern, real or
// integer; general or symmetric); vertex i - 1 for row and column i.
// Symmetric: each entry is one edge, a diagonal entry a loop. General: the
// pattern as an undirected multigraph: an entry (i, j) and an entry (j, i)
// together are one edge, an entry without its mirror is one edge of its
// own (k entries (i, j) and m entries (j, i) make max(k, m) edges, in the
// order of the entries that begin them). Values are ignored, with one note.
// Throws GraphFormatError for a dense, complex, non-square or malformed
// file, and for entries outside the matrix or more or fewer than declared.
GraphText readMatrixMarketText(std::istream& in, const std::string& name);

// Whether text in the original format has a line that an edge list would
// read as an edge of numbers: its first two fields (split at spaces and
// tabs) integers. Memory does not grow with the length of a line.
bool looksLikeNumberedEdgeList(std::istream& in);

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

// Reads path in format: the original by readGraphFile (and, when that gave
// no edge and the file can be read again, whether it looks like an edge
// list), the others by their text readers. Throws GraphFileError as
// readGraphFile, GraphFormatError as the text readers.
GraphText readGraphFile(const std::string& path, InputFormat format);

}  // namespace brelox
