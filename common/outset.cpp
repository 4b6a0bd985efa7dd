/*
 * Tells files apart by device and inode number rather than by path text, refuses unsuitable
 * outputs, then puts the finished ones in place. Inputs and outputs are registered first, check()
 * compares them before a writer creates its file, and commit() comes last. Inputs keep the
 * identity they had when registered, while outputs are looked up when check() runs. A refusal
 * leaves by a thrown Stop, so each test in check() can rely on the ones before it having passed.
 */
#include "common/outset.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <map>
#include <set>
#include <tuple>

#include "common/stop.h"

namespace eqmap {
namespace {

// The folder of a path and its last part ("a/b.csv": "a" and "b.csv"; "b.csv": "." and it).
std::pair<std::string, std::string> split(const std::string& path) {
  // "/x" gives "/" and "x", and "a/b/" gives "a/b" and an empty name, which check() refuses.
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

std::string kind_of(mode_t m) {
  if (S_ISDIR(m)) return "a directory";
  if (S_ISCHR(m)) return "a character device";
  if (S_ISBLK(m)) return "a block device";
  if (S_ISFIFO(m)) return "a pipe";
  if (S_ISSOCK(m)) return "a socket";
  return "not a regular file";
}

std::string link_target(const std::string& path) {
  char buf[PATH_MAX];
  // readlink() adds no terminating null, so the string is built from the returned count.
  const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string("?");
}

}  // namespace

void OutputSet::input(const std::string& what, const std::string& path) {
  struct stat st;
  // stat() follows symbolic links, so an input named through a link is remembered as the file the
  // link leads to.
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return;
  inputs_.push_back({what, path, st.st_dev, st.st_ino});
}

OutFile& OutputSet::output(const std::string& option, const std::string& path) {
  return outputs_.emplace_back(option, path).file;
}

std::string OutputSet::who(const Output& o) const {
  return o.option.empty() ? o.file.path() : o.option + " " + o.file.path();
}

void OutputSet::check() const {
  // Each output by the folder it lies in and its name there.
  std::map<std::tuple<dev_t, ino_t, std::string>, const Output*> place;
  for (const Output& o : outputs_) {
    const std::string& path = o.file.path();
    if (path.empty())
      output_error((o.option.empty() ? std::string("the output") : o.option) +
                   ": the file name is empty");
    const std::string w = who(o);
    struct stat st;
    // Comes before the link test below, so that a link to an input is reported as that input and
    // not merely as a link.
    if (::stat(path.c_str(), &st) == 0) {
      for (const Input& in : inputs_)
        if (st.st_dev == in.dev && st.st_ino == in.ino)
          output_error(w + ": is " + in.what + " " + in.path +
                       (in.path == path ? "" : " (the same file)") +
                       ", which this run reads: writing it would destroy it; name another file");
    }
    // lstat() looks at the name itself: a link whose target is gone fails the stat() above but is
    // still caught here.
    if (::lstat(path.c_str(), &st) == 0) {
      if (S_ISLNK(st.st_mode))
        output_error(w + ": is a symbolic link (to " + link_target(path) +
                     "): the new file would replace the link, not the file it points to; "
                     "name that file itself");
      if (!S_ISREG(st.st_mode))
        output_error(w + ": is " + kind_of(st.st_mode) +
                     ", not a regular file: an output is "
                     "replaced by a new file, so it must be a regular file or not exist yet");
    } else if (errno != ENOENT && errno != ENOTDIR) {  // those two: the folder tells more
      output_error(w + ": cannot create the file: " + std::strerror(errno));
    }
    const auto [dir, base] = split(path);
    if (base.empty())
      output_error(w + ": cannot create the file: the name ends in /, so it names a directory");
    // From here st describes the folder, and its numbers become part of the key below.
    if (::stat(dir.c_str(), &st) != 0)
      output_error(w + ": cannot create the file: the directory " + dir + ": " +
                   std::strerror(errno));
    if (!S_ISDIR(st.st_mode))
      output_error(w + ": cannot create the file: " + dir + " is not a directory");
    // Making or renaming an entry in a folder takes both write and search permission.
    if (::access(dir.c_str(), W_OK | X_OK) != 0)
      output_error(w + ": cannot create the file in the directory " + dir + ": " +
                   std::strerror(errno));
    // An output that does not exist yet has no inode, so its folder's identity and its name stand
    // for it. "d/new" and "d/sub/../new" both give the numbers of d with "new": the second insert
    // fails, and at points to the first output.
    const auto [at, fresh] = place.insert({{st.st_dev, st.st_ino, base}, &o});
    if (!fresh)
      output_error(w + ": is also the output of " + who(*at->second) +
                   ": two outputs of one run cannot be one file");
  }
}

void OutputSet::commit() {
  // Two loops, not one: an error while a file is being finished is thrown before the first rename.
  for (Output& o : outputs_) o.file.finish();
  for (Output& o : outputs_) o.file.replace();
  std::set<std::pair<dev_t, ino_t>> synced;
  for (const Output& o : outputs_) {
    struct stat st;
    const std::string dir = split(o.file.path()).first;
    // Three outputs in two folders cause two syncs. When stat() fails, the folder cannot be
    // recognized as done, so the sync is called anyway.
    if (::stat(dir.c_str(), &st) == 0 && !synced.insert({st.st_dev, st.st_ino}).second) continue;
    sync_directory_of(o.file.path());
  }
}

}  // namespace eqmap
