// The graph file reader on small fixture files written byte for byte.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "graph/edge_list.hpp"

namespace {

using brelox::EdgeList;

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

// A temporary file holding exactly the given bytes, removed on destruction.
class Fixture {
 public:
  explicit Fixture(const std::string& bytes) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp ? tmp : "/tmp") + "/brelox_reader_XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) throw std::runtime_error("cannot create temporary file");
    close(fd);
    path_ = name.data();
    std::ofstream(path_, std::ios::binary) << bytes;
  }
  ~Fixture() { std::remove(path_.c_str()); }
  Fixture(const Fixture&) = delete;
  Fixture& operator=(const Fixture&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

struct ReadResult {
  EdgeList edges;
  std::int32_t edgeCount = -7;
  std::int32_t vertexCount = -7;
};

ReadResult readBytes(const std::string& bytes) {
  Fixture file(bytes);
  ReadResult r;
  brelox::readGraphFile(file.path(), r.edgeCount, r.vertexCount, r.edges);
  return r;
}

struct FileCase {
  const char* name;
  std::string bytes;
  EdgeList edges;
  std::int32_t vertexCount;
};

TEST(ReadGraphFile, FixtureTable) {
  const std::vector<FileCase> cases = {
      {"comment, p line, two edges", "c a comment\np edge 4 2\ne 0 1\ne 1 2\n", {{0, 1}, {1, 2}}, 3},
      {"tokens after the third ignored", "e 0 1 17\n", {{0, 1}}, 2},
      {"two spaces make an empty token", "e  0 1\n", {{0, 0}}, 1},
      {"trailing space", "e 4 5 \n", {{4, 5}}, 2},
      {"leading space", " e 0 1\n", {}, 0},
      {"tabs are not separators", "e\t0\t1\n", {}, 0},
      {"first token is case-sensitive", "E 0 1\nC 0 1\n", {}, 0},
      {"first token must be exactly e", "e1 0 1\nedge 0 1\n", {}, 0},
      {"a c line is a comment", "c 0 1\n", {}, 0},
      {"loop", "e 3 3\n", {{3, 3}}, 1},
      {"repeated edge", "e 0 1\ne 0 1\n", {{0, 1}, {0, 1}}, 2},
      {"negative vertex", "e -1 4\n", {{-1, 4}}, 2},
      {"distinct count, not largest plus one", "e 0 5\ne 1 0\n", {{0, 5}, {1, 0}}, 3},
      {"empty file", "", {}, 0},
      {"comments only", "c one\nc two\n", {}, 0},
      {"blank lines", "\n\ne 0 1\n\n", {{0, 1}}, 2},
      {"no final line feed", "e 0 1\ne 2 3", {{0, 1}, {2, 3}}, 4},
      {"CRLF line ends", "c comment\r\np edge 3 2\r\ne 0 1\r\ne 1 2\r\n", {{0, 1}, {1, 2}}, 3},
      {"CRLF, no final line feed", "e 0 1\r\ne 2 3\r", {{0, 1}, {2, 3}}, 4},
      {"atoi-style tokens", "e 7abc +5\ne x -0\n", {{7, 5}, {0, 0}}, 3},
      {"e alone skipped", "e\ne 1 2\n", {{1, 2}}, 2},
      {"e with one number skipped", "e 5\ne 1 2\n", {{1, 2}}, 2},
      {"e with one number and CR skipped", "e 5\r\n", {}, 0},
      {"beyond 32 bits saturates", "e 4294967296 -4294967297\ne 2147483648 -2147483649\n",
       {{kMax, kMin}, {kMax, kMin}}, 2},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ReadResult r = readBytes(c.bytes);
    EXPECT_EQ(r.edges, c.edges);
    EXPECT_EQ(r.edgeCount, static_cast<std::int32_t>(c.edges.size()));
    EXPECT_EQ(r.vertexCount, c.vertexCount);
  }
}

TEST(ReadGraphFile, MissingFileThrowsInsteadOfEndingTheProcess) {
  std::int32_t edgeCount = -7, vertexCount = -7;
  EdgeList edges;
  EXPECT_THROW(brelox::readGraphFile("/nonexistent/brelox/graph.txt", edgeCount, vertexCount, edges),
               brelox::GraphFileError);
  EXPECT_TRUE(edges.empty());
}

TEST(SplitByDelimiter, PiecesBetweenEveryDelimiter) {
  struct Case {
    std::string text;
    std::vector<std::string> pieces;
  };
  const std::vector<Case> cases = {
      {"", {""}},
      {"e 0 1", {"e", "0", "1"}},
      {" e", {"", "e"}},
      {"e  0 ", {"e", "", "0", ""}},
      {"a\tb c", {"a\tb", "c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::string> tokens;
    brelox::splitByDelimiter(c.text, " ", tokens);
    EXPECT_EQ(tokens, c.pieces);
  }
  // Appends: earlier tokens stay; longer delimiters are matched whole.
  std::vector<std::string> tokens = {"kept"};
  brelox::splitByDelimiter("a, b,,c", ", ", tokens);
  EXPECT_EQ(tokens, (std::vector<std::string>{"kept", "a", "b,,c"}));
}

TEST(ParseVertexNumber, ReadsLikeAtoiAndSaturates) {
  struct Case {
    std::string token;
    std::int32_t value;
  };
  const std::vector<Case> cases = {
      {"7", 7},
      {"7abc", 7},
      {"7\r", 7},
      {"+5", 5},
      {"-12", -12},
      {" \t3", 3},
      {"", 0},
      {"x", 0},
      {"-", 0},
      {"+-3", 0},
      {"2147483647", kMax},
      {"-2147483648", kMin},
      {"2147483648", kMax},
      {"-2147483649", kMin},
      {"4294967296", kMax},
      {"000000000000000000000042", 42},
      {"99999999999999999999999999999", kMax},
      {"-99999999999999999999999999999", kMin},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token);
    EXPECT_EQ(brelox::parseVertexNumber(c.token), c.value);
  }
}

}  // namespace
