#pragma once
// An output file that replaces its target only when it is complete, so
// that a call that fails leaves an existing file (a runs file, or the graph
// file itself) untouched rather than cut down to a header.
//
// A regular file is written beside its target (its name + ".brelox-part",
// in the same folder so that the rename stays on one file system) and
// renamed over it by commit(); a file never committed is removed. The
// partial file is locked exclusively while written (POSIX: an fcntl write
// lock; Windows: opened without sharing): a second call writing the same
// target is refused (Refusal::inUse); a lock left by a dead process goes
// with it, and its partial file is taken over. Targets that are not
// regular files, and on POSIX every name under /dev/ and /proc/, are
// written directly; for a pipe or socket SIGPIPE is ignored, so a reader
// that goes away makes the writes fail (and be reported). Paths are the
// program's narrow strings: bytes on POSIX, UTF-8 on Windows.

#include <memory>
#include <ostream>
#include <string>

namespace brelox {

class ReplacingFile {
 public:
  enum class Refusal { none, cannotOpen, inUse };

  // The file for writing to path; null, with the reason, when it cannot be
  // opened or another call is writing it.
  static std::unique_ptr<ReplacingFile> open(const std::string& path, Refusal& why);
  // Removes the partial file when it was not committed.
  ~ReplacingFile();
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  std::ostream& stream();
  // Flushes and puts the file in the target's place; false when a write,
  // the flush or the rename failed (the target is then untouched, unless
  // it is written directly).
  bool commit();

 private:
  struct Native;
  explicit ReplacingFile(std::unique_ptr<Native> native);
  std::unique_ptr<Native> native_;
  std::unique_ptr<std::streambuf> buffer_;
  std::ostream stream_;
  bool committed_ = false;
};

// Whether the two paths name one existing file (same device and file
// number), whatever their spelling; false when either does not exist.
bool sameFile(const std::string& a, const std::string& b);

}  // namespace brelox
