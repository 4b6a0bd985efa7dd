#pragma once
// The calls of rename() and fsync() that the code of a test binary makes, in order, for the
// tests of what must reach the disk before a file is put in place and of the order the files
// are put in place.
//
// A test binary linked with the library eqmap_syscalls has both functions wrapped at link time
// (-Wl,--wrap=rename,--wrap=fsync; testing/CMakeLists.txt): every call from the code linked into
// it goes through the wraps here, which pass it on to the C library unchanged and, while a
// SyscallLog exists, record it. No other program is built with the wraps, so they cost the
// programs nothing.

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace eqmap::testkit {

struct Syscall {
  enum Kind { kFsync, kRename } kind = kFsync;
  int result = 0;  // the call's return value
  // fsync: what the descriptor named when it was synced (its file's size then, and whether it
  // is a directory). rename: the file that was renamed, as it was just before.
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  bool directory = false;
  std::string from, to;  // rename: the two paths
};

// Records the calls while it exists (one at a time).
class SyscallLog {
 public:
  SyscallLog();
  ~SyscallLog();
  SyscallLog(const SyscallLog&) = delete;
  SyscallLog& operator=(const SyscallLog&) = delete;

  const std::vector<Syscall>& calls() const { return calls_; }
  // Called after every rename that is recorded, before it returns to its caller: what the
  // directory holds then is what a process killed right after that rename would leave.
  std::function<void(const Syscall&)> after_rename;

  // For the wraps.
  static SyscallLog* active();
  void add(const Syscall& c) { calls_.push_back(c); }

 private:
  std::vector<Syscall> calls_;
};

}  // namespace eqmap::testkit
