#include "graph/edge_list.hpp"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <istream>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <streambuf>
#include <unordered_map>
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

bool isRegularFile(std::FILE* file) {
#if defined(_WIN32)
  struct _stat64 info;
  return _fstat64(_fileno(file), &info) == 0 && (info.st_mode & _S_IFMT) == _S_IFREG;
#else
  struct stat info;
  return fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode);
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

// A FILE read through an istream, so that the text readers take files and
// strings alike. A read error, unlike the end, is remembered: the caller
// must not take a graph read in part for the file's.
class FileBuffer : public std::streambuf {
 public:
  explicit FileBuffer(std::FILE* file) : file_(file), buffer_(std::size_t{1} << 16) {}
  bool failed() const { return failed_; }

 protected:
  int_type underflow() override {
    for (;;) {
      const std::size_t got = std::fread(buffer_.data(), 1, buffer_.size(), file_);
      if (got > 0) {
        setg(buffer_.data(), buffer_.data(), buffer_.data() + got);
        return traits_type::to_int_type(buffer_[0]);
      }
      if (std::feof(file_)) return traits_type::eof();
      // A signal that interrupted the read is no error of the file.
      if (std::ferror(file_) && errno == EINTR) {
        std::clearerr(file_);
        continue;
      }
      failed_ = true;
      return traits_type::eof();
    }
  }

 private:
  std::FILE* file_;
  std::vector<char> buffer_;
  bool failed_ = false;
};

FileHandle openGraphFile(const std::string& path) {
  FileHandle file(std::fopen(path.c_str(), "rb"));
  if (!file || !isReadableKind(file.get())) throw GraphFileError(path);
  return file;
}

bool isFieldSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::vector<std::string> fieldsOf(const std::string& line) {
  std::vector<std::string> fields;
  std::string::size_type i = 0;
  while (i < line.size()) {
    while (i < line.size() && isFieldSpace(line[i])) ++i;
    if (i == line.size()) break;
    const auto start = i;
    while (i < line.size() && !isFieldSpace(line[i])) ++i;
    fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

// Reads lines as getline does, counting them; a final carriage return (a
// CRLF file) and a byte order mark are dropped.
class NumberedLines {
 public:
  explicit NumberedLines(std::istream& in) : in_(in) {}
  bool next(std::string& line) {
    if (!std::getline(in_, line)) return false;
    ++number_;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Editors that save UTF-8 may put a mark before the first label, which
    // would otherwise be part of it: "1" and "<mark>1" two vertices.
    const std::string mark = "\xEF\xBB\xBF";
    if (number_ == 1 && line.compare(0, mark.size(), mark) == 0) line.erase(0, mark.size());
    return true;
  }
  std::int64_t number() const { return number_; }

 private:
  std::istream& in_;
  std::int64_t number_ = 0;
};

std::string placeOf(const std::string& name, std::int64_t line) { return name + ":" + std::to_string(line) + ": "; }

bool hasControlCharacter(const std::string& line) {
  for (char c : line) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && !isFieldSpace(c)) || byte == 0x7f) return true;
  }
  return false;
}

bool startsComment(const std::string& line, const char* marks) {
  for (char c : line) {
    if (isFieldSpace(c)) continue;
    return std::strchr(marks, c) != nullptr;
  }
  return false;
}

// An integer in decimal as the Matrix Market files write them; nothing for
// anything else or a value beyond 64 bits.
std::optional<std::int64_t> wholeNumberOf(const std::string& text) {
  if (text.empty()) return std::nullopt;
  std::size_t i = text[0] == '+' || text[0] == '-' ? 1 : 0;
  if (i == text.size()) return std::nullopt;
  std::int64_t value = 0;
  for (; i < text.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
    if (value > (std::numeric_limits<std::int64_t>::max() - 9) / 10) return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return text[0] == '-' ? -value : value;
}

std::string lowered(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::int32_t countDistinct(const EdgeList& edges) {
  std::unordered_set<VertexNumber> vertices;
  for (const auto& [u, v] : edges) {
    vertices.insert(u);
    vertices.insert(v);
  }
  return static_cast<std::int32_t>(vertices.size());
}

// A field of the numbered-edge-list test: an optional sign and digits.
class IntegerField {
 public:
  void add(char c) {
    if (std::isdigit(static_cast<unsigned char>(c))) {
      digits_ = true;
    } else if (started_ || (c != '+' && c != '-')) {
      valid_ = false;
    }
    started_ = true;
  }
  bool isInteger() const { return valid_ && digits_; }

 private:
  bool valid_ = true;
  bool digits_ = false;
  bool started_ = false;
};

}  // namespace

const char* nameOf(InputFormat format) {
  switch (format) {
    case InputFormat::edgelist:
      return "edgelist";
    case InputFormat::mtx:
      return "mtx";
    case InputFormat::original:
      break;
  }
  return "original";
}

std::optional<InputFormat> inputFormatNamed(const std::string& name) {
  for (const InputFormat format : {InputFormat::original, InputFormat::edgelist, InputFormat::mtx})
    if (name == nameOf(format)) return format;
  return std::nullopt;
}

std::string inputFormatChoices() { return "'original', 'edgelist' or 'mtx'"; }

InputFormat inputFormatOfName(const std::string& path) {
  const std::string suffix = ".mtx";
  const bool mtx = path.size() > suffix.size() && lowered(path.substr(path.size() - suffix.size())) == suffix;
  return mtx ? InputFormat::mtx : InputFormat::original;
}

GraphText readEdgeListText(std::istream& in, const std::string& name) {
  GraphText graph;
  std::unordered_map<std::string, VertexNumber> vertexOf;
  const auto vertex = [&](const std::string& label, std::int64_t line) {
    const auto [at, added] = vertexOf.emplace(label, static_cast<VertexNumber>(vertexOf.size()));
    if (added && vertexOf.size() > static_cast<std::size_t>(std::numeric_limits<VertexNumber>::max()))
      throw GraphFormatError(placeOf(name, line) + "more vertices than a 32-bit number can count");
    return at->second;
  };
  bool extraColumns = false;
  NumberedLines lines(in);
  std::string line;
  while (lines.next(line)) {
    if (startsComment(line, "#%")) continue;
    if (hasControlCharacter(line))
      throw GraphFormatError(placeOf(name, lines.number()) +
                             "not a line of text (a control character): an edge-list line is two vertex labels");
    const std::vector<std::string> fields = fieldsOf(line);
    if (fields.empty()) continue;
    if (fields.size() == 1)
      throw GraphFormatError(placeOf(name, lines.number()) + "one field ('" + fields[0] +
                             "'): an edge-list line is two vertex labels, 'u v'");
    extraColumns = extraColumns || fields.size() > 2;
    const VertexNumber u = vertex(fields[0], lines.number());
    const VertexNumber v = vertex(fields[1], lines.number());
    graph.edges.emplace_back(u, v);
  }
  graph.vertexCount = static_cast<std::int32_t>(vertexOf.size());
  if (extraColumns)
    graph.notes.push_back("Note: " + name + ": the columns after the second (weights) are ignored: each line is one edge");
  return graph;
}

GraphText readMatrixMarketText(std::istream& in, const std::string& name) {
  NumberedLines lines(in);
  std::string line;
  const auto refuse = [&](const std::string& why) { throw GraphFormatError(placeOf(name, lines.number()) + why); };
  if (!lines.next(line)) throw GraphFormatError(name + ": an empty file, not a Matrix Market file");
  const std::vector<std::string> banner = fieldsOf(line);
  if (banner.empty() || lowered(banner[0]) != "%%matrixmarket")
    refuse("not a Matrix Market file: its first line must start with %%MatrixMarket");
  if (banner.size() != 5 || lowered(banner[1]) != "matrix")
    refuse("the header must read '%%MatrixMarket matrix coordinate FIELD SYMMETRY'");
  const std::string layout = lowered(banner[2]);
  const std::string field = lowered(banner[3]);
  const std::string symmetry = lowered(banner[4]);
  if (layout == "array") refuse("a dense (array) matrix: only coordinate files are read as graphs");
  if (layout != "coordinate") refuse("the layout must be coordinate, not '" + banner[2] + "'");
  if (field == "complex") refuse("a complex matrix: only pattern, real and integer files are read as graphs");
  if (field != "pattern" && field != "real" && field != "integer")
    refuse("the field must be pattern, real or integer, not '" + banner[3] + "'");
  if (symmetry != "general" && symmetry != "symmetric")
    refuse("the symmetry must be general or symmetric, not '" + banner[4] + "'");
  const bool symmetric = symmetry == "symmetric";
  const std::size_t entryFields = field == "pattern" ? 2 : 3;

  std::vector<std::string> fields;
  const auto nextData = [&]() {
    while (lines.next(line)) {
      if (startsComment(line, "%")) continue;
      fields = fieldsOf(line);
      if (!fields.empty()) return true;
    }
    return false;
  };
  if (!nextData()) throw GraphFormatError(name + ": no size line ('rows columns entries') after the header");
  std::optional<std::int64_t> rows, columns, declared;
  if (fields.size() == 3) {
    rows = wholeNumberOf(fields[0]);
    columns = wholeNumberOf(fields[1]);
    declared = wholeNumberOf(fields[2]);
  }
  if (!rows || !columns || !declared || *rows < 0 || *columns < 0 || *declared < 0)
    refuse("the size line must be three whole numbers, 'rows columns entries'");
  if (*rows != *columns)
    refuse("a " + std::to_string(*rows) + " x " + std::to_string(*columns) +
           " matrix: only a square matrix is read as a graph");
  if (*rows > std::numeric_limits<VertexNumber>::max()) refuse("more rows than a 32-bit vertex number can count");

  GraphText graph;
  // General: per ordered pair, its entries still waiting for a mirror.
  std::map<std::pair<VertexNumber, VertexNumber>, std::int64_t> unmatched;
  std::int64_t entries = 0;
  while (nextData()) {
    if (entries == *declared)
      refuse("more entries than the " + std::to_string(*declared) + " the size line declares");
    ++entries;
    if (fields.size() != entryFields)
      refuse("an entry of a " + field + " matrix is " + (entryFields == 2 ? "'i j'" : "'i j value'") + ", not " +
             std::to_string(fields.size()) + " field" + (fields.size() == 1 ? "" : "s"));
    const std::optional<std::int64_t> i = wholeNumberOf(fields[0]);
    const std::optional<std::int64_t> j = wholeNumberOf(fields[1]);
    if (!i || !j || *i < 1 || *j < 1 || *i > *rows || *j > *rows)
      refuse("the entry's row and column must be whole numbers from 1 to " + std::to_string(*rows));
    const auto u = static_cast<VertexNumber>(*i - 1);
    const auto v = static_cast<VertexNumber>(*j - 1);
    if (!symmetric && u != v) {
      const auto mirror = unmatched.find({v, u});
      if (mirror != unmatched.end()) {
        if (--mirror->second == 0) unmatched.erase(mirror);
        continue;
      }
      ++unmatched[{u, v}];
    }
    graph.edges.emplace_back(u, v);
  }
  if (entries != *declared)
    throw GraphFormatError(name + ": " + std::to_string(entries) + " entries where the size line declares " +
                           std::to_string(*declared));
  graph.vertexCount = countDistinct(graph.edges);
  if (field != "pattern")
    graph.notes.push_back("Note: " + name + ": the matrix's values are ignored: each entry is one edge");
  return graph;
}

bool looksLikeNumberedEdgeList(std::istream& in) {
  std::streambuf* const buffer = in.rdbuf();
  using Traits = std::char_traits<char>;
  IntegerField first;
  IntegerField second;
  int field = 0;  // fields begun on this line
  bool inField = false;
  for (;;) {
    const Traits::int_type next = buffer->sbumpc();
    const bool end = Traits::eq_int_type(next, Traits::eof());
    const char c = end ? '\n' : Traits::to_char_type(next);
    if (c == '\n') {
      if (field >= 2 && first.isInteger() && second.isInteger()) return true;
      if (end) return false;
      first = IntegerField();
      second = IntegerField();
      field = 0;
      inField = false;
    } else if (isFieldSpace(c)) {
      inField = false;
    } else {
      if (!inField && field < 3) ++field;
      inField = true;
      if (field == 1) first.add(c);
      if (field == 2) second.add(c);
    }
  }
}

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

GraphText readGraphFile(const std::string& path, InputFormat format) {
  GraphText graph;
  if (format == InputFormat::original) {
    std::int32_t edgeCount = 0;
    readGraphFile(path, edgeCount, graph.vertexCount, graph.edges);
    if (!graph.edges.empty()) return graph;
    // Read once more for the hint, where the file can be: a pipe is gone,
    // and a file that no longer opens just gets no hint.
    FileHandle again(std::fopen(path.c_str(), "rb"));
    if (!again || !isRegularFile(again.get())) return graph;
    FileBuffer buffer(again.get());
    std::istream in(&buffer);
    graph.looksLikeEdgeList = looksLikeNumberedEdgeList(in) && !buffer.failed();
    return graph;
  }
  const FileHandle file = openGraphFile(path);
  FileBuffer buffer(file.get());
  std::istream in(&buffer);
  graph = format == InputFormat::mtx ? readMatrixMarketText(in, path) : readEdgeListText(in, path);
  if (buffer.failed()) throw GraphFileError(path);
  return graph;
}

}  // namespace brelox
