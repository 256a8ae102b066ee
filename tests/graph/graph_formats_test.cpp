// The edge-list and Matrix Market readers, on texts written byte for byte,
// and the choice of format by file name.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "graph/edge_list.hpp"

namespace {

using brelox::EdgeList;
using brelox::GraphFormatError;
using brelox::GraphText;
using brelox::InputFormat;

// One accepted text and the whole of what reading it must give. The edges are compared in order
// and with their ends in order, so {0, 1} and {1, 0} differ, and an empty notes list asserts that
// no note was made.
struct Case {
  const char* what;
  std::string text;
  EdgeList edges;
  std::int32_t vertexCount;
  std::vector<std::string> notes;
};

// The name given here is only a label for messages, no file is opened; the expected notes and
// refusals spell out the same "g.txt", so the two must change together.
GraphText readEdgeList(const std::string& text) {
  std::istringstream in(text);
  return brelox::readEdgeListText(in, "g.txt");
}

GraphText readMatrixMarket(const std::string& text) {
  std::istringstream in(text);
  return brelox::readMatrixMarketText(in, "g.mtx");
}

// Checks shared by both text readers. Neither may raise the looksLikeEdgeList hint, which the test
// of reading from files expects only from the original format.
void expectGraph(const GraphText& read, const Case& c) {
  SCOPED_TRACE(c.what);
  EXPECT_EQ(read.edges, c.edges);
  EXPECT_EQ(read.vertexCount, c.vertexCount);
  EXPECT_EQ(read.notes, c.notes);
  EXPECT_FALSE(read.looksLikeEdgeList);
}

// Expected once per text however many lines carry extra columns, and the rows that use it hold a
// list of exactly one note.
const std::string kWeightNote = "Note: g.txt: the columns after the second (weights) are ignored: each line is one edge";
const std::string kValueNote = "Note: g.mtx: the matrix's values are ignored: each entry is one edge";

// Vertices are numbered from 0 in the order their labels first appear, and labels are compared as
// text. In "10 -5\n-5 7\n" 10 becomes 0, -5 becomes 1 and 7 becomes 2, which gives {0, 1} and {1,
// 2}.
TEST(EdgeListText, FixtureTable) {
  const Case cases[] = {
      {"spaces", "1 2\n2 3\n3 1\n", {{0, 1}, {1, 2}, {2, 0}}, 3, {}},
      {"tabs, runs of blanks, CRLF and no final line feed", "1\t2\r\n  2 \t 3 \r\n3\t1", {{0, 1}, {1, 2}, {2, 0}}, 3, {}},
      {"comments and blank lines", "# a graph\n% from a collection\n\n   \n1 2\n  # indented comment\n2 3\n",
       {{0, 1}, {1, 2}}, 3, {}},
      {"a weight column, noted once", "1 2 0.5\n2 3 7\n3 1\n", {{0, 1}, {1, 2}, {2, 0}}, 3, {kWeightNote}},
      {"weights and times", "a b 1 1400000000\n", {{0, 1}}, 2, {kWeightNote}},
      {"string labels in order of first appearance", "paris lyon\nlyon nice\nnice paris\n",
       {{0, 1}, {1, 2}, {2, 0}}, 3, {}},
      {"a byte order mark is no part of the first label", "\xEF\xBB\xBF" "1 2\n2 1\n", {{0, 1}, {1, 0}}, 2, {}},
      {"numbers are labels, not positions", "10 -5\n-5 7\n", {{0, 1}, {1, 2}}, 3, {}},
      {"01 and 1 are two labels", "01 1\n", {{0, 1}}, 2, {}},
      {"a loop and a pair given twice", "1 1\n1 2\n2 1\n1 2\n", {{0, 0}, {0, 1}, {1, 0}, {0, 1}}, 2, {}},
      {"an empty file", "", {}, 0, {}},
      {"only comments", "# nothing\n% here\n", {}, 0, {}},
      {"an 'e u v' line is three labels", "e 1 2\n", {{0, 1}}, 2, {kWeightNote}},
  };
  for (const Case& c : cases) expectGraph(readEdgeList(c.text), c);
}

TEST(EdgeListText, AMalformedLineIsRefusedWithItsFileAndLine) {
  const struct {
    std::string text;
    std::string line;
  } cases[] = {
      {"1 2\n\n3\n", "g.txt:3: one field ('3'): an edge-list line is two vertex labels, 'u v'"},
      {"# c\r\n7\r\n", "g.txt:2: one field ('7'): an edge-list line is two vertex labels, 'u v'"},
      {"1 2\n1 \x01\x02 3\n",
       "g.txt:2: not a line of text (a control character): an edge-list line is two vertex labels"},
      {std::string("1 2\n3\0 4\n", 9),
       "g.txt:2: not a line of text (a control character): an edge-list line is two vertex labels"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // The exception is caught by hand because its text is checked, not just its type. ADD_FAILURE
    // records a missing refusal without leaving the loop, so the remaining rows still run.
    try {
      readEdgeList(c.text);
      ADD_FAILURE() << "no refusal";
    } catch (const GraphFormatError& e) {
      EXPECT_EQ(e.what(), c.line);
    }
  }
}

// Rows and columns count from 1 in the text and from 0 in the result, and an edge keeps the order
// of its entry: "2 1" becomes {1, 0}. In a general matrix an entry pairs off with one mirror
// entry, so two (1, 2) and one (2, 1) leave two edges. The vertex count covers only vertices that
// occur in an entry, so one entry in a 100 x 100 matrix gives 2.
TEST(MatrixMarketText, FixtureTable) {
  // Ends in a space so that each row can append its own symmetry word and the rest of the text.
  const std::string pattern = "%%MatrixMarket matrix coordinate pattern ";
  const Case cases[] = {
      {"symmetric: each entry once, the diagonal a loop",
       pattern + "symmetric\n% a comment\n4 4 4\n2 1\n3 2\n3 3\n4 1\n", {{1, 0}, {2, 1}, {2, 2}, {3, 0}}, 4, {}},
      {"general: (i, j) with (j, i) is one edge",
       pattern + "general\n3 3 4\n1 2\n2 3\n2 1\n3 2\n", {{0, 1}, {1, 2}}, 3, {}},
      {"general: an entry without its mirror is an edge of its own",
       pattern + "general\n3 3 3\n1 2\n2 3\n1 3\n", {{0, 1}, {1, 2}, {0, 2}}, 3, {}},
      {"general: two (i, j) and one (j, i) are two edges",
       pattern + "general\n2 2 3\n1 2\n1 2\n2 1\n", {{0, 1}, {0, 1}}, 2, {}},
      {"general: each diagonal entry a loop", pattern + "general\n2 2 3\n1 1\n1 1\n1 2\n", {{0, 0}, {0, 0}, {0, 1}}, 2,
       {}},
      {"real values ignored, with a note; case, blanks, CRLF",
       "%%MatrixMarket MATRIX Coordinate Real Symmetric\r\n\r\n3 3 2\r\n 2  1  -0.5\r\n3\t1\t1e3\r\n",
       {{1, 0}, {2, 0}}, 3, {kValueNote}},
      {"a byte order mark before the header", "\xEF\xBB\xBF" + pattern + "general\n2 2 1\n2 1\n", {{1, 0}}, 2, {}},
      {"integer values", "%%MatrixMarket matrix coordinate integer general\n2 2 1\n1 2 4\n", {{0, 1}}, 2, {kValueNote}},
      {"isolated vertices are not counted", pattern + "symmetric\n100 100 1\n50 7\n", {{49, 6}}, 2, {}},
      {"no entries", pattern + "general\n5 5 0\n", {}, 0, {}},
  };
  for (const Case& c : cases) expectGraph(readMatrixMarket(c.text), c);
}

TEST(MatrixMarketText, WhatIsNoGraphIsRefusedInOneLine) {
  const std::string pattern = "%%MatrixMarket matrix coordinate pattern general\n";
  const struct {
    std::string text;
    std::string line;
  } cases[] = {
      {"", "g.mtx: an empty file, not a Matrix Market file"},
      {"1 2\n", "g.mtx:1: not a Matrix Market file: its first line must start with %%MatrixMarket"},
      {"%%MatrixMarket matrix array real general\n2 2\n1\n2\n3\n4\n",
       "g.mtx:1: a dense (array) matrix: only coordinate files are read as graphs"},
      {"%%MatrixMarket matrix coordinate complex general\n2 2 1\n1 2 1 0\n",
       "g.mtx:1: a complex matrix: only pattern, real and integer files are read as graphs"},
      {"%%MatrixMarket matrix coordinate real skew-symmetric\n2 2 1\n2 1 1\n",
       "g.mtx:1: the symmetry must be general or symmetric, not 'skew-symmetric'"},
      {"%%MatrixMarket vector coordinate real general\n", "g.mtx:1: the header must read "
                                                          "'%%MatrixMarket matrix coordinate FIELD SYMMETRY'"},
      {pattern + "3 4 1\n1 2\n", "g.mtx:2: a 3 x 4 matrix: only a square matrix is read as a graph"},
      {pattern + "% only comments\n", "g.mtx: no size line ('rows columns entries') after the header"},
      {pattern + "3 3\n", "g.mtx:2: the size line must be three whole numbers, 'rows columns entries'"},
      {pattern + "3 3 1\n1 4\n", "g.mtx:3: the entry's row and column must be whole numbers from 1 to 3"},
      {pattern + "3 3 1\n0 1\n", "g.mtx:3: the entry's row and column must be whole numbers from 1 to 3"},
      {pattern + "3 3 1\n1 2 5\n", "g.mtx:3: an entry of a pattern matrix is 'i j', not 3 fields"},
      {"%%MatrixMarket matrix coordinate real general\n3 3 1\n1 2\n",
       "g.mtx:3: an entry of a real matrix is 'i j value', not 2 fields"},
      {pattern + "3 3 1\n1 2\n2 3\n", "g.mtx:4: more entries than the 1 the size line declares"},
      {pattern + "3 3 3\n1 2\n2 3\n", "g.mtx: 2 entries where the size line declares 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    try {
      readMatrixMarket(c.text);
      ADD_FAILURE() << "no refusal";
    } catch (const GraphFormatError& e) {
      // One side is a std::string, so this compares the characters and not two pointers; the whole
      // message has to match, including the file name and line prefix.
      EXPECT_EQ(e.what(), c.line);
    }
  }
}

// One line whose first two fields are whole integers is enough, wherever it stands and whatever
// follows the second field. A sign needs digits after it, so "- 2" does not count, and neither
// does a field with a tail such as "2x". In "e 1 2" the first field is a letter, so the line does
// not qualify.
TEST(LooksLikeNumberedEdgeList, TwoIntegerFieldsOnSomeLine) {
  const struct {
    std::string text;
    bool looks;
  } cases[] = {
      {"1 2\n", true},
      {"% konect\n1\t2\t1\n", true},
      {"c comment\np edge 3 2\n0 1\n", true},
      {"-1 +2", true},
      {"", false},
      {"c only comments\n", false},
      {"e 1 2\n", false},
      {"a b\n", false},
      {"1 2x\n", false},
      {"1.5 2\n", false},
      {"7\n", false},
      {"- 2\n", false},
  };
  for (const auto& c : cases) {
    std::istringstream in(c.text);
    EXPECT_EQ(brelox::looksLikeNumberedEdgeList(in), c.looks) << c.text;
  }
}

// Writes the given bytes to a file in the system's temporary directory and removes it on
// destruction. The random number in the name keeps test runs that share the directory apart, and
// the caller's name comes last so that its extension survives.
class TemporaryFile {
 public:
  TemporaryFile(const std::string& name, const std::string& bytes)
      : path_((std::filesystem::temp_directory_path() /
               ("brelox_formats_" + std::to_string(std::random_device()()) + "_" + name))
                  .string()) {
    // The stream is a temporary that is flushed and closed at the end of this statement, so the
    // bytes are on file before a test opens the path. Binary mode keeps line ends as given.
    std::ofstream(path_, std::ios::binary) << bytes;
  }
  ~TemporaryFile() { std::remove(path_.c_str()); }
  // A copy would hold the same path, and the first of the two to be destroyed would remove the
  // file under the other.
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

TEST(ReadGraphFileInFormat, EachFormatFromAFile) {
  const TemporaryFile bare("bare.txt", "# a triangle\n1 2\n2 3\n3 1\n");
  // The original format takes edges from lines that start with "e". This file has none, so the
  // graph comes out empty and the hint tells the caller that another format may fit.
  const GraphText asOriginal = brelox::readGraphFile(bare.path(), InputFormat::original);
  EXPECT_TRUE(asOriginal.edges.empty());
  EXPECT_TRUE(asOriginal.looksLikeEdgeList);
  const GraphText asEdgeList = brelox::readGraphFile(bare.path(), InputFormat::edgelist);
  EXPECT_EQ(asEdgeList.edges, (EdgeList{{0, 1}, {1, 2}, {2, 0}}));
  EXPECT_FALSE(asEdgeList.looksLikeEdgeList);

  // The last line alone would look like an edge list, but an "e" line was read as an edge, so the
  // hint must stay off. The original format also keeps vertex numbers as written: {1, 2} here,
  // where the edge-list reader would number the same labels 0 and 1.
  const TemporaryFile original("original.txt", "c no edge list\ne 1 2\n1 2\n");
  const GraphText read = brelox::readGraphFile(original.path(), InputFormat::original);
  EXPECT_EQ(read.edges, (EdgeList{{1, 2}}));
  EXPECT_FALSE(read.looksLikeEdgeList);

  const TemporaryFile mtx("g.mtx", "%%MatrixMarket matrix coordinate pattern symmetric\n2 2 1\n2 1\n");
  EXPECT_EQ(brelox::readGraphFile(mtx.path(), InputFormat::mtx).edges, (EdgeList{{1, 0}}));
  try {
    brelox::readGraphFile(bare.path(), InputFormat::mtx);
    ADD_FAILURE() << "no refusal";
  } catch (const GraphFormatError& e) {
    // Messages from a real file start with the path exactly as it was passed in.
    EXPECT_EQ(e.what(), bare.path() + ":1: not a Matrix Market file: its first line must start with %%MatrixMarket");
  }
  // A file that cannot be opened is reported as GraphFileError, while text that does not fit the
  // format gives GraphFormatError.
  EXPECT_THROW(brelox::readGraphFile(bare.path() + ".missing", InputFormat::edgelist), brelox::GraphFileError);
}

// Format names must match exactly, so "Edgelist" is unknown, while the extension is matched in
// either case. Only the last extension counts, which makes "g.mtx.txt" original, and a bare ".mtx"
// is a name without an extension. Names that do not end in a recognised extension fall back to
// original.
TEST(InputFormatNames, NamesAndTheChoiceByFileName) {
  for (const InputFormat format : {InputFormat::original, InputFormat::edgelist, InputFormat::mtx})
    EXPECT_EQ(brelox::inputFormatNamed(brelox::nameOf(format)), format);
  EXPECT_EQ(brelox::inputFormatNamed("Edgelist"), std::nullopt);
  EXPECT_EQ(brelox::inputFormatNamed("mm"), std::nullopt);
  EXPECT_EQ(brelox::inputFormatOfName("data/g.mtx"), InputFormat::mtx);
  EXPECT_EQ(brelox::inputFormatOfName("G.MTX"), InputFormat::mtx);
  EXPECT_EQ(brelox::inputFormatOfName(".mtx"), InputFormat::original);
  EXPECT_EQ(brelox::inputFormatOfName("g.mtx.txt"), InputFormat::original);
  EXPECT_EQ(brelox::inputFormatOfName("g.txt"), InputFormat::original);
}

}  // namespace
