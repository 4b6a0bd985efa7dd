/*
 * Takes one output from its writer to its end: the writer finishes file(), then ended() runs, then
 * replace() or commit(). Steps that do not apply to a target's kind return at once, so callers
 * need not tell the kinds apart.
 */
#include "common/target.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/stop.h"

namespace eqmap {

Target::Target(std::string path) : file_(std::make_unique<OutFile>(path, path)) {}

Target Target::memory(const std::string& name) {
  const char* dir = std::getenv("TMPDIR");
  std::string d = dir && *dir ? dir : "/tmp";
  // With TMPDIR=/var/tmp/ the name out_data gives /var/tmp/eqmap-out_data.
  if (d.size() > 1 && d.back() == '/') d.pop_back();
  Target t;
  t.memory_ = true;
  t.file_ = std::make_unique<OutFile>(name, d + "/eqmap-" + name);
  t.file_->scratch();
  return t;
}

void Target::ended() {
  if (!memory_) return;
  const std::string& path = file_->written_path();
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) output_error(file_->name() + ": cannot read back " + path + ": " + std::strerror(errno));
  bytes_.clear();
  char buf[1 << 16];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes_.append(buf, n);
  // The error flag must be read before fclose() ends the stream.
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  file_->discard();
  if (failed) output_error(file_->name() + ": cannot read back " + path);
}

void Target::replace() {
  if (!memory_) file_->replace();
}

void Target::commit() {
  if (memory_) return;
  // Rename first, so that the directory sync covers the new name.
  file_->replace();
  sync_directory_of(file_->path());
}

}  // namespace eqmap
