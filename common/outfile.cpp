#include "common/outfile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>

#include "common/stop.h"

namespace eqmap {
namespace {

std::string why(int err) { return std::strerror(err ? err : EIO); }

std::string directory_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Every OutFile of the process, linked behind a head of its own, for the signal handler. The
// list is changed under the mutex (files may be made on several threads) by single atomic
// stores, so that a handler that interrupts a change finds a whole list either way.
static_assert(std::atomic<const char*>::is_always_lock_free &&
              std::atomic<OutFile::TempName*>::is_always_lock_free);
OutFile::TempName g_files;
std::mutex g_files_mutex;

void link_file(OutFile::TempName& n) {
  std::lock_guard<std::mutex> lock(g_files_mutex);
  OutFile::TempName* first = g_files.next.load();
  n.next.store(first);
  n.prev = &g_files;
  if (first) first->prev = &n;
  g_files.next.store(&n);
}

void unlink_file(OutFile::TempName& n) {
  std::lock_guard<std::mutex> lock(g_files_mutex);
  OutFile::TempName* after = n.next.load();
  n.prev->next.store(after);
  if (after) after->prev = n.prev;
}

extern "C" void remove_temporaries(int sig) {
  for (OutFile::TempName* n = g_files.next.load(); n; n = n->next.load())
    if (const char* p = n->path.load()) ::unlink(p);
  // The handler was reset on entry (SA_RESETHAND): the signal, blocked until the handler
  // returns, then ends the process as it would have without it.
  ::raise(sig);
}

}  // namespace

OutFile::OutFile(std::string name) : name_(std::move(name)) { link_file(listed_); }

OutFile::OutFile(std::string name, std::string path)
    : name_(std::move(name)), path_(std::move(path)) {
  link_file(listed_);
}

OutFile::~OutFile() {
  discard();
  unlink_file(listed_);
}

void OutFile::set_temp(std::string t) {
  listed_.path.store(nullptr);
  temp_ = std::move(t);
  listed_.path.store(temp_.c_str());
}

void OutFile::clear_temp() {
  listed_.path.store(nullptr);
  temp_.clear();
}

void OutFile::discard() {
  if (f_) std::fclose(f_);
  f_ = nullptr;
  reserved_ = false;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  clear_temp();
}

std::FILE* OutFile::create(const std::string& path, bool replace) {
  discard();
  path_ = path;
  unsynced_ = 0;
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    output_error(name_ + ": cannot create the file: " + why(EISDIR));
  int fd = -1;
  if (!replace) {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } else {
    // A name of this process's own; one left by an earlier, killed process, or taken by another
    // file of this process, is not reused: O_EXCL moves on to the next number.
    // The name is known to the signal handler before the file exists, so that no moment
    // leaves a file the handler would not remove.
    for (int tries = 0; fd < 0 && tries < 1000; ++tries) {
      set_temp(path + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(tries));
      fd = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd >= 0) break;
      const int err = errno;
      clear_temp();
      errno = err;
      if (err != EEXIST) break;
    }
  }
  if (fd < 0) output_error(name_ + ": cannot create the file: " + why(errno));
  f_ = ::fdopen(fd, "wb");
  if (!f_) {
    int err = errno;
    ::close(fd);
    discard();
    output_error(name_ + ": cannot create the file: " + why(err));
  }
  return f_;
}

const std::string& OutFile::reserve(const std::string& path) {
  create(path, true);
  std::FILE* f = f_;
  f_ = nullptr;
  if (std::fclose(f) != 0) write_failed(errno);
  reserved_ = true;
  return temp_;
}

void OutFile::wrote(std::size_t n) {
  if (temp_.empty() || !f_) return;
  constexpr std::size_t kStep = std::size_t{4} << 20;
  unsynced_ += n;
  if (unsynced_ < kStep) return;
  unsynced_ = 0;
#ifdef __linux__
  // Only starts the writing of the dirty pages; a failure shows in finish()'s fsync.
  ::sync_file_range(::fileno(f_), 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
}

void OutFile::write_back() {
  if (temp_.empty() || !f_ || !durable_ || reserved_) return;
  if (std::fflush(f_) != 0) return;  // finish() reports it
#ifdef __linux__
  ::sync_file_range(::fileno(f_), 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
}

void OutFile::write_failed(int err) {
  discard();
  output_error(name_ + ": write failed: " + why(err));
}

void OutFile::finish() {
  if (reserved_) {
    // Written by a library through its own name: forced to the disk through a new descriptor.
    reserved_ = false;
    if (!durable_) return;
    const int fd = ::open(temp_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
      const int err = errno;
      if (fd >= 0) ::close(fd);
      write_failed(err);
    }
    ::close(fd);
    return;
  }
  if (!f_) return;
  errno = 0;
  if (std::fflush(f_) != 0) write_failed(errno);
  if (durable_ && !temp_.empty() && ::fsync(::fileno(f_)) != 0) write_failed(errno);
  errno = 0;
  int rc = std::fclose(f_);
  f_ = nullptr;
  if (rc != 0) write_failed(errno);
}

void OutFile::replace() {
  if (temp_.empty()) return;
  if (::rename(temp_.c_str(), path_.c_str()) != 0)
    output_error(name_ + ": write failed: cannot rename " + temp_ + " over it: " + why(errno));
  clear_temp();
}

void remove_temporaries_on_signals() {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    struct sigaction sa {};
    sa.sa_handler = remove_temporaries;
    sa.sa_flags = SA_RESETHAND;
    // The other two wait while the handler runs, so that it runs to its end.
    sigemptyset(&sa.sa_mask);
    for (int other : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&sa.sa_mask, other);
    ::sigaction(sig, &sa, nullptr);
  }
}

void sync_directory_of(const std::string& path) {
  int fd = ::open(directory_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace eqmap
