// The graph file reader on small fixture files written byte for byte.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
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

// A pipe, opened by name like any graph file, that a thread feeds: head,
// then `fillerBytes` copies of filler (endless when fillerBytes is
// kEndless), then tail, then the end of the input.
class FedPipe {
 public:
  static constexpr std::size_t kEndless = std::numeric_limits<std::size_t>::max();

  FedPipe(std::string head, std::string filler, std::size_t fillerBytes, std::string tail)
      : head_(std::move(head)), tail_(std::move(tail)) {
    // A reader that gives up early must not end the test by SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    int ends[2];
    if (pipe(ends) != 0) throw std::runtime_error("pipe");
    readEnd_ = ends[0];
    writeEnd_ = ends[1];
    chunk_.reserve(kChunk + filler.size());
    while (chunk_.size() < kChunk) chunk_ += filler;
    chunk_.resize(kChunk - kChunk % filler.size());
    // Everything the writer needs is allocated here: under a memory limit
    // it must not allocate.
    writer_ = std::thread([this, fillerBytes] { feed(fillerBytes); });
  }
  ~FedPipe() {
    close(readEnd_);
    writer_.join();
  }
  FedPipe(const FedPipe&) = delete;
  FedPipe& operator=(const FedPipe&) = delete;

  std::string path() const { return "/dev/fd/" + std::to_string(readEnd_); }

 private:
  static constexpr std::size_t kChunk = std::size_t{1} << 16;

  bool writeAll(const char* data, std::size_t size) {
    while (size > 0) {
      const ssize_t n = write(writeEnd_, data, size);
      if (n <= 0) return false;
      data += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }

  void feed(std::size_t fillerBytes) {
    bool open = writeAll(head_.data(), head_.size());
    for (std::size_t left = fillerBytes; open && left > 0;) {
      const std::size_t n = std::min(left, chunk_.size());
      open = writeAll(chunk_.data(), n);
      if (fillerBytes != kEndless) left -= n;
    }
    if (open) writeAll(tail_.data(), tail_.size());
    close(writeEnd_);
  }

  std::string head_;
  std::string tail_;
  std::string chunk_;
  int readEnd_ = -1;
  int writeEnd_ = -1;
  std::thread writer_;
};

const std::string kTriangle = "e 0 1\ne 1 2\ne 2 0\n";

TEST(ReadGraphFile, NoRegularFilePipeOrTerminalIsRefused) {
  // A directory and /dev/null read as empty and /dev/zero as one endless
  // line; none of them is a graph. /proc/self/mem is a "regular file" whose
  // first read fails: a read error is no end of file.
  for (const char* path : {"/tmp", "/dev/null", "/dev/zero", "/proc/self/mem"}) {
    SCOPED_TRACE(path);
    std::int32_t edgeCount = -7, vertexCount = -7;
    EdgeList edges;
    EXPECT_THROW(brelox::readGraphFile(path, edgeCount, vertexCount, edges), brelox::GraphFileError);
  }
}

TEST(ReadGraphFile, PipeWithLongLinesIsReadToItsEnd) {
  struct Case {
    const char* name;
    std::string head;
    std::string filler;  // repeated over 8 MB, then "\ne 2 3\n"
    EdgeList edges;
  };
  // Only the first three tokens of a line are looked at, so whatever
  // follows them, however long, changes nothing.
  const std::vector<Case> cases = {
      {"a line of NUL bytes", kTriangle, std::string(1, '\0'), {{0, 1}, {1, 2}, {2, 0}, {2, 3}}},
      {"a line of spaces", kTriangle, " ", {{0, 1}, {1, 2}, {2, 0}, {2, 3}}},
      {"an edge with a long tail", kTriangle, "e 5 6 7 8 9 10", {{0, 1}, {1, 2}, {2, 0}, {5, 6}, {2, 3}}},
      {"a long comment", kTriangle, "c comment ", {{0, 1}, {1, 2}, {2, 0}, {2, 3}}},
      {"a long run of digits", kTriangle + "e 1 ", "9", {{0, 1}, {1, 2}, {2, 0}, {1, kMax}, {2, 3}}},
      {"CRLF around a long line", "e 0 1\r\n", "\r", {{0, 1}, {2, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FedPipe pipe(c.head, c.filler, std::size_t{8} << 20, "\ne 2 3\n");
    ReadResult r;
    brelox::readGraphFile(pipe.path(), r.edgeCount, r.vertexCount, r.edges);
    EXPECT_EQ(r.edges, c.edges);
    EXPECT_EQ(r.edgeCount, static_cast<std::int32_t>(c.edges.size()));
  }
}

#ifndef BRELOX_SANITIZED
// Address-space size of this process, from /proc/self/statm (in pages).
std::size_t addressSpaceBytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  statm >> pages;
  return pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// Runs body in a child process and returns its exit code (-1 when it did
// not exit): a memory limit set in this process would be felt by every
// later test.
int exitCodeInChild(const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    int code = 10;
    try {
      code = body();
    } catch (const std::bad_alloc&) {
      code = 11;
    } catch (const brelox::GraphFileError&) {
      code = 12;
    } catch (...) {
      code = 13;
    }
    _exit(code);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Lets the address space grow by headroom bytes at most.
int setLimit(std::size_t headroom) {
  const rlimit limit{addressSpaceBytes() + headroom, RLIM_INFINITY};
  return setrlimit(RLIMIT_AS, &limit);
}

constexpr std::size_t kHeadroom = std::size_t{32} << 20;

// Reading a line once took about 50 times its length; an allocation
// failure inside line reading passed for the end of the file, and the
// graph read so far for the answer.
TEST(ReadGraphFileUnderMemoryLimit, ALineLongerThanTheLimitIsRead) {
  const int code = exitCodeInChild([] {
    FedPipe pipe(kTriangle, std::string(1, '\0'), 3 * kHeadroom, "\ne 2 3\n");
    if (setLimit(kHeadroom) != 0) return 20;
    ReadResult r;
    brelox::readGraphFile(pipe.path(), r.edgeCount, r.vertexCount, r.edges);
    const EdgeList expected = {{0, 1}, {1, 2}, {2, 0}, {2, 3}};
    return r.edges == expected ? 0 : 1;
  });
  EXPECT_EQ(code, 0);
}

TEST(ReadGraphFileUnderMemoryLimit, RunningOutOfMemoryIsNoEndOfFile) {
  const int code = exitCodeInChild([] {
    FedPipe pipe(kTriangle, "e 1 2\n", FedPipe::kEndless, "");
    if (setLimit(kHeadroom) != 0) return 20;
    ReadResult r;
    brelox::readGraphFile(pipe.path(), r.edgeCount, r.vertexCount, r.edges);
    return 0;
  });
  EXPECT_EQ(code, 11) << "expected std::bad_alloc";
}
#endif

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
