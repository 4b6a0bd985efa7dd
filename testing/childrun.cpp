/*
 * Starts a program in a child process, collects its two output streams through pipes, and checks
 * what the run left in a folder. A test takes files_in of the folder, calls run_child, and hands
 * both results to expect_left, which reads the folder again and compares. When a signal is asked
 * for, run_child works in two phases: it first waits for the file and for the child's end, and
 * only then reads the pipes. One deadline covers both phases.
 */
#include "testing/childrun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "testing/tempdir.h"

namespace eqmap::testkit {

ChildRun run_child(const std::string& program, const std::vector<std::string>& args,
                   const ChildOptions& o) {
  ChildRun r;
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return r;
  std::size_t filler = 0;  // bytes put in the error pipe to keep it full
  // The pipe is filled before the fork, so the child's first write to standard error already finds
  // no room.
  if (o.signal) {
    fcntl(err[1], F_SETPIPE_SZ, 4096);
    fcntl(err[1], F_SETFL, O_NONBLOCK);
    const char block[512] = {};
    for (ssize_t n; (n = write(err[1], block, sizeof block)) > 0;)
      filler += static_cast<std::size_t>(n);
    // A 512-byte write is refused whole when less room is left, so single bytes fill the rest.
    for (ssize_t n; (n = write(err[1], block, 1)) > 0;) filler += static_cast<std::size_t>(n);
    fcntl(err[1], F_SETFL, 0);  // the child's writes wait
  }
  const pid_t pid = fork();
  if (pid < 0) return r;
  if (pid == 0) {
    const int in = open("/dev/null", O_RDONLY);
    // The copies made by dup2 lack the close-on-exec flag and survive execv, while the original
    // pipe ends close there. A relative program path is looked up from o.dir, as chdir comes
    // first.
    if (in < 0 || dup2(in, 0) < 0 || dup2(out[1], 1) < 0 || dup2(err[1], 2) < 0 ||
        chdir(o.dir.c_str()) != 0)
      _exit(127);
    if (o.memory) {
      const rlimit l{*o.memory, *o.memory};
      if (setrlimit(RLIMIT_AS, &l) != 0) _exit(127);
    }
    if (o.file_size) {
      // An ignored signal stays ignored across execv, so a write past the limit fails with an
      // error instead of ending the child.
      signal(SIGXFSZ, SIG_IGN);
      const rlimit l{*o.file_size, *o.file_size};
      if (setrlimit(RLIMIT_FSIZE, &l) != 0) _exit(127);
    }
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  // With these ends left open here, the reads below would never see the end of the streams.
  close(out[1]);
  close(err[1]);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(o.timeout_seconds);
  bool out_open = true, err_open = true, waited = false;
  if (o.signal) {
    namespace fs = std::filesystem;
    // Looks about once a millisecond; when no such file comes before the deadline, the signal is
    // sent all the same.
    for (bool seen = false; !seen && std::chrono::steady_clock::now() < deadline;) {
      for (const auto& e : fs::directory_iterator(o.dir))
        seen = seen || e.path().filename().string().rfind(o.signal_when, 0) == 0;
      if (!seen) usleep(1000);
    }
    kill(pid, o.signal);
    // The child ends before its error stream is read: a write that waits there would go on
    // once there is room, before the signal ends it.
    int ws = 0;
    pid_t done = 0;
    while ((done = waitpid(pid, &ws, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
      usleep(1000);
    if (done == pid) {
      if (WIFEXITED(ws)) r.status = WEXITSTATUS(ws);
      if (WIFSIGNALED(ws)) r.signal = WTERMSIG(ws);
      // The child is reaped already, so the waitpid at the end must be skipped.
      waited = true;
    }
  }
  while (out_open || err_open) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      break;
    }
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    // The 100 ms limit brings a silent child back to the deadline check.
    if (poll(fds, 2, 100) < 0) continue;
    char buf[4096];
    for (int k = 0; k < 2; ++k) {
      if (!(fds[k].revents & (POLLIN | POLLHUP))) continue;
      const ssize_t n = read(fds[k].fd, buf, sizeof buf);
      if (n > 0) (k == 0 ? r.out : r.err).append(buf, static_cast<std::size_t>(n));
      else (k == 0 ? out_open : err_open) = false;
    }
  }
  close(out[0]);
  close(err[0]);
  // A pipe keeps its order, so the filler comes first; after a timeout less than all of it may
  // have been read.
  r.err.erase(0, std::min(filler, r.err.size()));
  if (waited) return r;
  int ws = 0;
  waitpid(pid, &ws, 0);
  if (WIFEXITED(ws)) r.status = WEXITSTATUS(ws);
  if (WIFSIGNALED(ws)) r.signal = WTERMSIG(ws);
  return r;
}

std::map<std::string, std::string> files_in(const std::string& dir) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> m;
  for (const auto& e : fs::directory_iterator(dir)) {
    // Does not follow links, so a link is recorded by its target and not as the file it points to.
    const fs::file_status s = e.symlink_status();
    std::string what = "(other)";
    if (fs::is_symlink(s)) what = "(link to " + fs::read_symlink(e.path()).string() + ")";
    else if (fs::is_directory(s)) what = "(folder)";
    else if (fs::is_regular_file(s)) what = slurp(e.path().string());
    m[e.path().filename().string()] = what;
  }
  return m;
}

void expect_left(const ChildRun& r, const std::string& first_line,
                 std::map<std::string, std::string> before, const std::string& dir,
                 const std::vector<std::string>& written) {
  if (!first_line.empty() && first_line.back() == ' ') {
    EXPECT_EQ(r.first_err_line().rfind(first_line, 0), 0u) << r.err;
  } else {
    EXPECT_EQ(r.first_err_line(), first_line) << r.err;
  }
  auto after = files_in(dir);
  for (const std::string& w : written) {
    EXPECT_TRUE(after.count(w)) << w << " is not there";
    EXPECT_TRUE(!before.count(w) || after[w] != before[w]) << w << " is as it was";
    // Names in written leave both maps, so that the final comparison covers just the entries that
    // must not have changed.
    after.erase(w);
    before.erase(w);
  }
  EXPECT_EQ(after, before);
}

bool under_sanitizer() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return true;
#endif
#endif
  return false;
}

}  // namespace eqmap::testkit
