#include "graph/edge_list.hpp"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <unordered_set>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace brelox {

namespace {

constexpr std::int64_t kMagnitudeCap = std::int64_t{1} << 32;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// What a graph file may be: something that ends (a regular file) or that a
// writer ends (a pipe, a terminal). A directory reads as an error and a
// device like /dev/zero never ends; both used to pass for an empty graph.
bool isReadableKind(std::FILE* file) {
#if defined(_WIN32)
  const int fd = _fileno(file);
  struct _stat64 info;
  if (_fstat64(fd, &info) != 0) return false;
  const auto kind = info.st_mode & _S_IFMT;
  return kind == _S_IFREG || kind == _S_IFIFO || (kind == _S_IFCHR && _isatty(fd));
#else
  const int fd = fileno(file);
  struct stat info;
  if (fstat(fd, &info) != 0) return false;
  return S_ISREG(info.st_mode) || S_ISFIFO(info.st_mode) || (S_ISCHR(info.st_mode) && isatty(fd));
#endif
}

// The same decimal conversion as parseVertexNumber, fed one byte at a time,
// so that a token is read without being stored.
class VertexNumberScanner {
 public:
  void add(char c) {
    const auto byte = static_cast<unsigned char>(c);
    switch (phase_) {
      case Phase::leadingSpace:
        if (std::isspace(byte)) return;
        if (c == '+' || c == '-') {
          negative_ = c == '-';
          phase_ = Phase::digits;
          return;
        }
        phase_ = Phase::digits;
        [[fallthrough]];
      case Phase::digits:
        if (!std::isdigit(byte)) {
          phase_ = Phase::done;
          return;
        }
        // Past the 32-bit range the value is settled: the rest of a run of
        // digits, however long, cannot change it.
        magnitude_ = magnitude_ * 10 + (c - '0');
        if (magnitude_ > kMagnitudeCap) phase_ = Phase::done;
        return;
      case Phase::done:
        return;
    }
  }

  VertexNumber value() const {
    const std::int64_t v = negative_ ? -magnitude_ : magnitude_;
    if (v > std::numeric_limits<VertexNumber>::max()) return std::numeric_limits<VertexNumber>::max();
    if (v < std::numeric_limits<VertexNumber>::min()) return std::numeric_limits<VertexNumber>::min();
    return static_cast<VertexNumber>(v);
  }

  bool isDone() const { return phase_ == Phase::done; }

 private:
  enum class Phase { leadingSpace, digits, done };
  Phase phase_ = Phase::leadingSpace;
  bool negative_ = false;
  std::int64_t magnitude_ = 0;
};

// One line, fed without its line feed. Only the first three tokens matter:
// the first is compared with "e", the next two converted as they arrive;
// whatever follows is never looked at, so a line costs no memory whatever
// its length.
class LineScanner {
 public:
  void add(char c) {
    if (c == ' ') {
      if (token_ < 3) ++token_;
      return;
    }
    switch (token_) {
      case 0:
        firstChar_ = c;
        ++firstLength_;
        return;
      case 1:
        u_.add(c);
        return;
      case 2:
        v_.add(c);
        return;
      default:
        return;
    }
  }

  // Nothing that could still arrive on this line changes its edge.
  bool isSettled() const {
    const bool firstMayBeE = (token_ == 0 && firstLength_ == 0) || firstIsE();
    return !firstMayBeE || token_ >= 3 || (token_ == 2 && v_.isDone());
  }

  bool hasEdge() const { return firstIsE() && token_ >= 2; }
  VertexNumber u() const { return u_.value(); }
  VertexNumber v() const { return v_.value(); }

 private:
  bool firstIsE() const { return firstLength_ == 1 && firstChar_ == 'e'; }

  int token_ = 0;
  int firstLength_ = 0;
  char firstChar_ = 0;
  VertexNumberScanner u_;
  VertexNumberScanner v_;
};

// Splits the bytes of the file into lines. A carriage return right before
// a line feed, or at the very end, is not part of the line, so a CRLF file
// reads as an LF file.
class GraphFileParser {
 public:
  GraphFileParser(EdgeList& edges, std::unordered_set<VertexNumber>& vertices)
      : edges_(edges), vertices_(vertices) {}

  void add(const char* data, std::size_t size) {
    const char* const end = data + size;
    while (data != end) {
      if (line_.isSettled()) {
        const void* feed = std::memchr(data, '\n', static_cast<std::size_t>(end - data));
        if (feed == nullptr) {
          pendingReturn_ = false;
          lineStarted_ = true;
          return;
        }
        data = static_cast<const char*>(feed);
      }
      const char c = *data++;
      if (c == '\n') {
        endLine();
        continue;
      }
      lineStarted_ = true;
      if (pendingReturn_) line_.add('\r');
      pendingReturn_ = c == '\r';
      if (!pendingReturn_) line_.add(c);
    }
  }

  void finish() {
    if (lineStarted_) endLine();
  }

 private:
  void endLine() {
    if (line_.hasEdge()) {
      const VertexNumber u = line_.u();
      const VertexNumber v = line_.v();
      edges_.emplace_back(u, v);
      vertices_.insert(u);
      vertices_.insert(v);
    }
    line_ = LineScanner();
    pendingReturn_ = false;
    lineStarted_ = false;
  }

  EdgeList& edges_;
  std::unordered_set<VertexNumber>& vertices_;
  LineScanner line_;
  bool pendingReturn_ = false;
  bool lineStarted_ = false;
};

}  // namespace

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
  VertexNumberScanner scanner;
  for (char c : token) scanner.add(c);
  return scanner.value();
}

void readGraphFile(std::string path, std::int32_t& edgeCount, std::int32_t& vertexCount,
                   EdgeList& edges) {
  const FileHandle file(std::fopen(path.c_str(), "rb"));
  if (!file || !isReadableKind(file.get())) throw GraphFileError(path);

  std::unordered_set<VertexNumber> vertices;
  GraphFileParser parser(edges, vertices);
  std::vector<char> buffer(std::size_t{1} << 16);
  for (;;) {
    const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), file.get());
    parser.add(buffer.data(), got);
    if (got == buffer.size()) continue;
    if (std::feof(file.get())) break;
    // A signal that interrupted the read is no error of the file.
    if (std::ferror(file.get()) && errno == EINTR) {
      std::clearerr(file.get());
      continue;
    }
    // Whatever was read so far is not the graph the file holds.
    throw GraphFileError(path);
  }
  parser.finish();
  vertexCount = static_cast<std::int32_t>(vertices.size());
  edgeCount = static_cast<std::int32_t>(edges.size());
}

}  // namespace brelox
