#include "testing/syscalls.h"

#include <sys/stat.h>

#include <cerrno>
#include <stdexcept>

namespace eqmap::testkit {
namespace {

SyscallLog* g_active = nullptr;

}  // namespace

SyscallLog::SyscallLog() {
  if (g_active) throw std::logic_error("one SyscallLog at a time");
  g_active = this;
}

SyscallLog::~SyscallLog() { g_active = nullptr; }

SyscallLog* SyscallLog::active() { return g_active; }

}  // namespace eqmap::testkit

using eqmap::testkit::Syscall;
using eqmap::testkit::SyscallLog;

namespace {

// A call of the given kind on the file that st describes (none when stat failed: ok false).
Syscall call_on(Syscall::Kind kind, bool ok, const struct stat& st) {
  Syscall c;
  c.kind = kind;
  if (ok) {
    c.dev = st.st_dev;
    c.ino = st.st_ino;
    c.size = st.st_size;
    c.directory = S_ISDIR(st.st_mode);
  }
  return c;
}

}  // namespace

// The wraps (the linker sends every call of the binary's own code to rename and fsync here,
// and __real_* to the C library's functions). errno is kept as the real call left it.
extern "C" {
int __real_rename(const char* from, const char* to);
int __real_fsync(int fd);

int __wrap_rename(const char* from, const char* to) {
  SyscallLog* log = SyscallLog::active();
  if (!log) return __real_rename(from, to);
  struct stat st {};
  Syscall c = call_on(Syscall::kRename, ::stat(from, &st) == 0, st);
  c.from = from;
  c.to = to;
  c.result = __real_rename(from, to);
  const int err = errno;
  log->add(c);
  if (log->after_rename) log->after_rename(c);
  errno = err;
  return c.result;
}

int __wrap_fsync(int fd) {
  SyscallLog* log = SyscallLog::active();
  if (!log) return __real_fsync(fd);
  struct stat st {};
  Syscall c = call_on(Syscall::kFsync, ::fstat(fd, &st) == 0, st);
  c.result = __real_fsync(fd);
  const int err = errno;
  log->add(c);
  errno = err;
  return c.result;
}
}
