#pragma once
// An output file that replaces the file of the same name only once it is complete.
//
// A replacing file is written under a temporary name in the directory of its final path
// ("<path>.tmp.<pid>.<n>", created new, never over an existing file), and only finish() and
// replace() put it in place: finish() writes out the stream, forces the data to the disk and
// closes the file; replace() renames it over the final path. Until then the file of the final
// path, if any, is left as it was. An OutFile that goes without replace() removes its
// temporary file, so a run that fails leaves nothing behind (a process that is killed can
// leave the temporary file).
//
// A plain file (replace = false) is the final path itself, created or emptied at once, for
// devices and pipes; finish() closes it and replace() does nothing.
//
// Every failure is an output error naming the file: "<name>: cannot create the file: <why>",
// "<name>: write failed: <why>" (common/stop.h).
//
// The temporary files of a process that calls remove_temporaries_on_signals() are removed when
// it is ended by SIGINT, SIGTERM or SIGHUP (see there).

#include <atomic>
#include <cstdio>
#include <string>

namespace eqmap {

class OutFile {
 public:
  // name: the file name shown in messages. Does not open anything.
  explicit OutFile(std::string name);
  // The same, with the final path known beforehand (path(), for a writer handed the file).
  OutFile(std::string name, std::string path);
  // Closes the stream without reporting, and removes a temporary file that was not replaced.
  ~OutFile();
  OutFile(const OutFile&) = delete;
  OutFile& operator=(const OutFile&) = delete;

  // Opens a new file for path (see above) and returns its stream. A file open before is
  // dropped first, as by discard(). A path that names a directory cannot be created.
  std::FILE* create(const std::string& path, bool replace);
  std::FILE* stream() const { return f_; }
  bool is_open() const { return f_ != nullptr; }
  // For a library that writes a file by its name (NetCDF, a picture): creates the temporary
  // file beside path, empty, and returns its name, to be written through that name; finish()
  // then forces it to the disk and replace() puts it in place, as for a stream.
  const std::string& reserve(const std::string& path);
  // Tells that n more bytes have reached the file (the stream's buffer written out). Once a few
  // MiB more have, a replacing file's writing back to the disk is started, without waiting for
  // it, so that the fsync of finish() has little left to wait for. Nothing else changes.
  void wrote(std::size_t n);
  // Writes out the stream's buffer and starts the writing back to the disk of a replacing
  // file, without waiting for it, so that a later finish() waits less: several files started so
  // before the first is finished are then forced to the disk together. A failure shows in
  // finish(); nothing else changes.
  void write_back();
  // Writes out the stream's buffer and closes it; a replacing file is forced to the disk
  // first (fsync). On a failure the file is dropped as by discard(), then an output error.
  void finish();
  // Renames the finished temporary file over the final path. Nothing for a plain file.
  void replace();
  // A scratch file, whose bytes are read back and never put in place: finish() does not force
  // it to the disk.
  void scratch() { durable_ = false; }
  // The file the bytes go to: the temporary file, else the final path.
  const std::string& written_path() const { return temp_.empty() ? path_ : temp_; }
  // Closes the stream without reporting and removes the temporary file, if any.
  void discard();
  // Called when a write has failed with errno err: drops the file, then an output error.
  [[noreturn]] void write_failed(int err);
  const std::string& name() const { return name_; }
  const std::string& path() const { return path_; }

  // A temporary file's name as the signal handler finds it (see remove_temporaries_on_signals):
  // the files are linked in a list that the handler walks.
  struct TempName {
    std::atomic<const char*> path{nullptr};
    std::atomic<TempName*> next{nullptr};
    TempName* prev = nullptr;
  };

 private:
  void set_temp(std::string t);  // temp_ = t, known to the signal handler
  void clear_temp();
  std::string name_, path_, temp_;  // temp_: empty for a plain file or once replaced
  TempName listed_;
  std::FILE* f_ = nullptr;
  bool reserved_ = false;     // reserve()d: written by name, not through f_
  bool durable_ = true;       // finish() forces a temporary file to the disk
  std::size_t unsynced_ = 0;  // bytes written since the writing back was last started
};

// Installs a handler for SIGINT, SIGTERM and SIGHUP (each one that is not ignored) that
// removes the temporary file of every OutFile of the process that has one, then ends the
// process by the same signal, as if there were no handler. The handler does nothing that is
// not async-signal-safe: it walks a list kept ready and calls unlink(2). For a program whose
// output files are made on one thread; call it once, before the first file is made.
void remove_temporaries_on_signals();

// Forces the directory entry changes in the directory of path (renames) to the disk. Best
// effort: some file systems cannot sync a directory, and once the files are in place a failure
// here cannot be undone, so it is not reported.
void sync_directory_of(const std::string& path);

}  // namespace eqmap
