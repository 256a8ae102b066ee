#include "cli/replacing_file.hpp"

#include <cstddef>
#include <streambuf>
#include <utility>
#include <vector>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstring>
#else
#include <cerrno>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <climits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace brelox {

namespace {

const char* const kPartSuffix = ".brelox-part";

}  // namespace

#ifdef _WIN32

namespace {

std::wstring wide(const std::string& utf8) {
  if (utf8.empty()) return std::wstring();
  const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  if (size <= 0) return std::wstring();
  std::wstring text(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &text[0], size);
  return text;
}

}  // namespace

struct ReplacingFile::Native {
  HANDLE handle = INVALID_HANDLE_VALUE;
  bool direct = false;
  std::wstring target;

  bool write(const char* data, std::size_t size) {
    while (size > 0) {
      const DWORD chunk = static_cast<DWORD>(size > (1u << 30) ? (1u << 30) : size);
      DWORD written = 0;
      if (!WriteFile(handle, data, chunk, &written, nullptr) || written == 0) return false;
      data += written;
      size -= written;
    }
    return true;
  }

  // Renames the open file over the target (it was opened with DELETE access).
  bool replaceTarget() {
    if (!FlushFileBuffers(handle)) return false;
    const std::size_t bytes = target.size() * sizeof(wchar_t);
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + bytes + sizeof(wchar_t), 0);
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->ReplaceIfExists = TRUE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(bytes);
    std::memcpy(info->FileName, target.data(), bytes);
    return SetFileInformationByHandle(handle, FileRenameInfo, info, static_cast<DWORD>(buffer.size())) != 0;
  }

  void discard() {
    if (handle == INVALID_HANDLE_VALUE) return;
    if (!direct) {
      FILE_DISPOSITION_INFO gone;
      gone.DeleteFile = TRUE;
      SetFileInformationByHandle(handle, FileDispositionInfo, &gone, sizeof gone);
    }
    close();
  }

  bool close() {
    if (handle == INVALID_HANDLE_VALUE) return true;
    const bool ok = CloseHandle(handle) != 0;
    handle = INVALID_HANDLE_VALUE;
    return ok;
  }
};

std::unique_ptr<ReplacingFile> ReplacingFile::open(const std::string& path, Refusal& why) {
  why = Refusal::cannotOpen;
  auto native = std::make_unique<Native>();
  native->target = wide(path);
  if (native->target.empty()) return nullptr;
  const DWORD attributes = GetFileAttributesW(native->target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || (attributes & FILE_ATTRIBUTE_READONLY) != 0) return nullptr;
  }
  // A device or a pipe (NUL, CON, \\.\pipe\...) is written directly.
  const HANDLE existing = CreateFileW(native->target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (existing != INVALID_HANDLE_VALUE) {
    if (GetFileType(existing) != FILE_TYPE_DISK) {
      native->handle = existing;
      native->direct = true;
      why = Refusal::none;
      return std::unique_ptr<ReplacingFile>(new ReplacingFile(std::move(native)));
    }
    CloseHandle(existing);
  } else if (GetLastError() == ERROR_SHARING_VIOLATION) {
    // Held open without sharing: another program is writing it.
    why = Refusal::inUse;
    return nullptr;
  }
  const std::wstring part = native->target + wide(kPartSuffix);
  // No sharing: a second writer's open fails while this one writes.
  native->handle = CreateFileW(part.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  if (native->handle == INVALID_HANDLE_VALUE) {
    if (GetLastError() == ERROR_SHARING_VIOLATION) why = Refusal::inUse;
    return nullptr;
  }
  // A stale partial file of a call that died is taken over.
  if (!SetEndOfFile(native->handle)) {
    native->discard();
    return nullptr;
  }
  why = Refusal::none;
  return std::unique_ptr<ReplacingFile>(new ReplacingFile(std::move(native)));
}

bool sameFile(const std::string& a, const std::string& b) {
  const auto information = [](const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
    const HANDLE h = CreateFileW(wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool ok = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    return ok;
  };
  BY_HANDLE_FILE_INFORMATION first{}, second{};
  if (!information(a, first) || !information(b, second)) return false;
  return first.dwVolumeSerialNumber == second.dwVolumeSerialNumber && first.nFileIndexHigh == second.nFileIndexHigh &&
         first.nFileIndexLow == second.nFileIndexLow;
}

#else

struct ReplacingFile::Native {
  int fd = -1;
  bool direct = false;
  std::string target;
  std::string part;

  bool write(const char* data, std::size_t size) {
    while (size > 0) {
      const ssize_t written = ::write(fd, data, size);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return false;
      data += written;
      size -= static_cast<std::size_t>(written);
    }
    return true;
  }

  bool replaceTarget() {
    // On disk before it takes the target's name: a crash leaves the old
    // file or the new one, never an empty one.
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) return false;
    return std::rename(part.c_str(), target.c_str()) == 0;
  }

  void discard() {
    if (fd < 0) return;
    // Removed while still locked, so no other call takes it over first.
    if (!direct) ::unlink(part.c_str());
    close();
  }

  bool close() {
    if (fd < 0) return true;
    const bool ok = ::close(fd) == 0;
    fd = -1;
    return ok;
  }
};

std::unique_ptr<ReplacingFile> ReplacingFile::open(const std::string& path, Refusal& why) {
  why = Refusal::cannotOpen;
  auto native = std::make_unique<Native>();
  native->target = path;
  struct stat target {};
  const bool exists = ::stat(path.c_str(), &target) == 0;
  if (exists && S_ISDIR(target.st_mode)) return nullptr;
  // /dev/stdout and /proc/self/fd/N name a file already open (standard
  // output redirected to a file is regular): replacing it would replace
  // what the program writes there, so it is written directly too.
  const bool opened = path.rfind("/dev/", 0) == 0 || path.rfind("/proc/", 0) == 0;
  if (exists && (!S_ISREG(target.st_mode) || opened)) {
    // A pipe, a socket or a device: written directly, as it always was.
    native->fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (native->fd < 0) return nullptr;
    native->direct = true;
    if (S_ISFIFO(target.st_mode) || S_ISSOCK(target.st_mode)) std::signal(SIGPIPE, SIG_IGN);
    why = Refusal::none;
    return std::unique_ptr<ReplacingFile>(new ReplacingFile(std::move(native)));
  }
  if (exists) {
    // A file this user may not write stays refused, as before.
    if (::access(path.c_str(), W_OK) != 0) return nullptr;
    // A link is followed: the file it names is replaced, not the link.
    struct stat link {};
    if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
      char resolved[PATH_MAX];
      if (::realpath(path.c_str(), resolved) != nullptr) native->target = resolved;
    }
  }
  native->part = native->target + kPartSuffix;
  // The partial file found unlocked but renamed or removed before the lock
  // was taken belonged to a call that has just finished: open it afresh.
  for (int attempt = 0; attempt < 3; ++attempt) {
    native->fd = ::open(native->part.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (native->fd < 0) return nullptr;
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    if (::fcntl(native->fd, F_SETLK, &lock) != 0) {
      const int error = errno;
      native->close();
      if (error == EACCES || error == EAGAIN) why = Refusal::inUse;
      return nullptr;
    }
    struct stat held {}, named {};
    if (::fstat(native->fd, &held) == 0 && ::stat(native->part.c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino)
      break;
    native->close();
  }
  if (native->fd < 0) return nullptr;
  // A stale partial file of a call that died is taken over; the new file
  // keeps the permissions of the one it replaces.
  if (::ftruncate(native->fd, 0) != 0 || (exists && ::fchmod(native->fd, target.st_mode & 07777) != 0)) {
    native->discard();
    return nullptr;
  }
  why = Refusal::none;
  return std::unique_ptr<ReplacingFile>(new ReplacingFile(std::move(native)));
}

bool sameFile(const std::string& a, const std::string& b) {
  struct stat first {}, second {};
  if (::stat(a.c_str(), &first) != 0 || ::stat(b.c_str(), &second) != 0) return false;
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

#endif

namespace {

// The stream's buffer over the native file: a failed write fails the stream.
template <typename Native>
class NativeBuffer final : public std::streambuf {
 public:
  explicit NativeBuffer(Native& native) : native_(native), buffer_(1 << 16) {
    setp(buffer_.data(), buffer_.data() + buffer_.size());
  }

 protected:
  int_type overflow(int_type c) override {
    if (!drain()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }

  int sync() override { return drain() ? 0 : -1; }

 private:
  bool drain() {
    if (failed_) return false;
    const std::size_t size = static_cast<std::size_t>(pptr() - pbase());
    if (size > 0 && !native_.write(pbase(), size)) failed_ = true;
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    return !failed_;
  }

  Native& native_;
  std::vector<char> buffer_;
  bool failed_ = false;
};

}  // namespace

ReplacingFile::ReplacingFile(std::unique_ptr<Native> native)
    : native_(std::move(native)),
      buffer_(std::make_unique<NativeBuffer<Native>>(*native_)),
      stream_(buffer_.get()) {}

ReplacingFile::~ReplacingFile() {
  if (!committed_) {
    stream_.rdbuf(nullptr);
    native_->discard();
  }
}

std::ostream& ReplacingFile::stream() { return stream_; }

bool ReplacingFile::commit() {
  if (committed_) return true;
  stream_.flush();
  bool ok = static_cast<bool>(stream_);
  // A file written directly is kept whatever happened; a partial one only
  // replaces the target when all of it was written.
  if (ok && !native_->direct) ok = native_->replaceTarget();
  if (!ok && !native_->direct) return false;  // the destructor removes it
  committed_ = true;
  return native_->close() && ok;
}

}  // namespace brelox
