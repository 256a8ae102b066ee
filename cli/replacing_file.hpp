#pragma once
// An output file that replaces its target only when it is complete.
//
// Why. The runs file used to be opened with truncation before the run: a
// call that then failed (an unreadable graph, a refusal, a bad option)
// left an existing runs file cut down to its header, which reads as a
// valid result of no runs; and a runs file naming the graph file destroyed
// the graph. So a regular file is written beside its target (the target's
// name + ".brelox-part", in the same folder, so that the rename cannot
// cross file systems) and renamed over the target by commit(); until then
// the target is untouched, and a file that is never committed is removed.
//
// The lock. The partial file is locked exclusively while it is written
// (POSIX: an fcntl write lock; Windows: the file opened without sharing),
// and it is what names the write in progress: a second call writing the
// same target finds it locked and is refused (ReplacingFile::Refusal::inUse)
// instead of both writing. The lock guards the one partial file, not the
// target: once a call has renamed its file into place a later call may
// replace it, as any later call could. A lock left by a process that died
// goes with it (the stale partial file is then taken over, truncated).
//
// Targets that are not regular files (a pipe, /dev/null, /dev/full, a
// console), and on POSIX every name under /dev/ and /proc/ (/dev/stdout
// may be a regular file already open), are written directly, as before:
// there is nothing to replace.
// Where the target is a pipe or socket, SIGPIPE is ignored (POSIX), so that
// a reader that goes away makes the writes fail (and be reported) rather
// than end the program.
//
// Paths are the program's narrow strings: bytes on POSIX, UTF-8 on Windows.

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
