#pragma once
// The data a server serves: the TS_DATA and SST_DATA of a directory, read whole into memory and
// looked at again while the server runs. New files are taken only when they are whole (the
// header and the record chain read to their end, which is the end of the file), their headers
// are what a run takes (Inputs::check: the counts and first year in range), and have stood
// still from one look to the next and while they were read; until then the data read before
// are served on, and the log says once why the files on the disk are not taken. A file that is
// deleted or cannot be read is logged at the first look that finds it so; once that has lasted
// longer than a limit, stale() gives the reason the data should no longer be answered.
//
// A writer that rewrites a file in place and stalls halfway leaves a file that is not whole
// (its chain ends early), unless it overwrites without truncating and stalls exactly between
// two records for longer than a look: a new file written beside the old one and renamed onto
// it is always taken whole.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "eqmap/inputs.h"

namespace eqmap::serve {

// One series file as read: its header's facts.
struct SeriesFacts {
  bool present = false;
  std::string title;
  int first_year = 0, months = 0, title_distance = 0;
  float bad = 0;
};

struct Data {
  std::optional<Inputs> inputs;
  SeriesFacts land, ocean;
  std::string stamp;     // the files' devices, inodes, sizes and times when read
  std::string identity;  // a hash of their bytes
};

// "" when bytes are a whole series file: records (a 4-byte length n, n bytes, n again) one
// after the other to the very end, the header and at least 8000 subbox records; otherwise what
// is wrong, in words.
std::string why_not_whole(std::string_view bytes);

class DataFiles {
 public:
  using Clock = std::chrono::steady_clock;
  using Log = std::function<void(const std::string&)>;

  // Reads the files of dir. Throws Error (kInputError) naming the file when TS_DATA cannot be
  // read, a file is not whole or a run would refuse its header.
  explicit DataFiles(std::string dir);

  std::shared_ptr<const Data> current() const;

  // One look at the files: takes them when they changed, stood still since the look before,
  // and are whole; returns true then. log gets a line for each new state found.
  bool look(Clock::time_point now, const Log& log);

  // The reason the data should no longer be answered: a file of them deleted or unreadable
  // since a look at least limit before now; "" otherwise.
  std::string stale(Clock::time_point now, std::chrono::seconds limit) const;

 private:
  void set_problem(const std::string& why, bool gone, Clock::time_point now, const Log& log);
  const std::string dir_;
  mutable std::mutex mu_;
  std::shared_ptr<const Data> data_;
  // The watcher's own state (one thread looks).
  std::string pending_;  // the files' stamp at the look before, when it differed from the data's
  std::string judged_;   // a stamp already read and left: not read again until it changes
  std::string problem_;  // why the files on the disk are not taken ("" when they are the data's)
  bool gone_ = false;    // problem_ is a file deleted or unreadable, since since_
  Clock::time_point since_;
};

}  // namespace eqmap::serve
