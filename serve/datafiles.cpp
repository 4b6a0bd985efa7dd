#include "serve/datafiles.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "eqmap/error.h"
#include "serve/hash.h"

namespace eqmap::serve {
namespace {

constexpr std::size_t kSubboxes = 8000;

// A file's identity and state on the disk: "none" when it is not there, "error N" when it
// cannot be looked at.
std::string stamp_of(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0)
    return errno == ENOENT ? "none" : "error " + std::to_string(errno);
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" +
         std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
         std::to_string(st.st_mtim.tv_nsec) + ":" + std::to_string(st.st_mode);
}

// Whether a series file can be read, or why not (read_file's words).
bool openable(const std::string& path, std::string& why) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    why = std::strerror(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    why = "not a regular file";
    return false;
  }
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    why = std::strerror(errno);
    return false;
  }
  return true;
}

// A series file whole, or why not (errno's words). Only a regular file is read: a device or a
// pipe named TS_DATA (/dev/zero) would be read for ever.
std::optional<std::string> read_file(const std::string& path, std::string& why) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    why = std::strerror(errno);
    return std::nullopt;
  }
  if (!S_ISREG(st.st_mode)) {
    why = "not a regular file";
    return std::nullopt;
  }
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    why = std::strerror(errno);
    return std::nullopt;
  }
  std::string s(std::istreambuf_iterator<char>(f), {});
  if (f.bad()) {
    why = "a read failed";
    return std::nullopt;
  }
  return s;
}

std::int32_t le32(std::string_view b, std::size_t at) {
  std::uint32_t v = 0;
  for (int k = 3; k >= 0; --k)
    v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(k)]);
  return static_cast<std::int32_t>(v);
}

// The header record of a series file: eight integers, then the 80-character title.
SeriesFacts facts_of(const std::string& b) {
  SeriesFacts f;
  f.present = true;
  if (b.size() < 4 + 32 + 80 || le32(b, 0) < 32 + 80) return f;
  f.months = le32(b, 4 + 12);
  f.first_year = le32(b, 4 + 20);
  f.bad = static_cast<float>(le32(b, 4 + 24));
  f.title = b.substr(4 + 32, 80);
  while (!f.title.empty() && f.title.back() == ' ') f.title.pop_back();
  const std::string cols = b.substr(4 + 32 + 32, 4);
  f.title_distance = std::atoi(cols.c_str());
  return f;
}

// One attempt at reading the files: the data, or why they are not taken (gone: a file deleted
// or unreadable, as against one not whole or changing).
struct Attempt {
  std::shared_ptr<Data> data;
  std::string why;
  bool gone = false;
};

// ocean_served: whether the data served hold an ocean file, whose disappearance is then a file
// deleted, not data of the land alone.
Attempt load(const std::string& dir, bool ocean_served) {
  const std::string lp = dir + "/TS_DATA", op = dir + "/SST_DATA";
  const std::string before = stamp_of(lp) + "|" + stamp_of(op);
  Attempt a;
  std::string why;
  std::optional<std::string> land = read_file(lp, why);
  if (!land) {
    a.why = "TS_DATA: cannot open the file in " + dir + ": " + why;
    a.gone = true;
    return a;
  }
  std::optional<std::string> ocean;
  if (stamp_of(op) != "none" || ocean_served) {
    ocean = read_file(op, why);
    if (!ocean) {
      a.why = "SST_DATA: cannot open the file in " + dir + ": " + why;
      a.gone = true;
      return a;
    }
  }
  if (stamp_of(lp) + "|" + stamp_of(op) != before) {
    a.why = "the files in " + dir + " changed while they were read";
    return a;
  }
  if (std::string w = why_not_whole(*land); !w.empty()) {
    a.why = "TS_DATA in " + dir + " is not whole: " + w;
    return a;
  }
  if (ocean) {
    if (std::string w = why_not_whole(*ocean); !w.empty()) {
      a.why = "SST_DATA in " + dir + " is not whole: " + w;
      return a;
    }
  }
  auto d = std::make_shared<Data>();
  d->stamp = before;
  d->land = facts_of(*land);
  if (ocean) d->ocean = facts_of(*ocean);
  d->identity = hex(fnv1a(ocean ? *ocean : std::string("-"), fnv1a(*land)));
  d->inputs.emplace(Inputs::from_bytes(std::move(*land), std::move(ocean)));
  // Whole records are not yet data a run takes: a header whose counts or first year are out
  // of range would refuse every map.
  try {
    d->inputs->check();
  } catch (const Error& e) {
    a.why = "the data files in " + dir + " are not taken: " + e.message;
    return a;
  }
  a.data = std::move(d);
  return a;
}

}  // namespace

std::string why_not_whole(std::string_view b) {
  std::size_t at = 0, records = 0;
  while (at < b.size()) {
    const std::string rec = "record " + std::to_string(records + 1);
    if (b.size() - at < 4)
      return "it ends inside the length of " + rec + ", " + std::to_string(b.size() - at) +
             " bytes after byte " + std::to_string(at);
    const std::int32_t n = le32(b, at);
    if (n < 0)
      return rec + " at byte " + std::to_string(at) + " gives a length of " + std::to_string(n);
    const std::size_t end = at + 8 + static_cast<std::size_t>(n);
    if (end > b.size())
      return "it ends inside " + rec + ": its " + std::to_string(n) + " bytes from byte " +
             std::to_string(at + 4) + " run beyond the file's " + std::to_string(b.size());
    if (le32(b, end - 4) != n)
      return rec + " at byte " + std::to_string(at) + " gives the length " + std::to_string(n) +
             " before its data and " + std::to_string(le32(b, end - 4)) + " after them";
    at = end;
    ++records;
  }
  if (records < 1 + kSubboxes)
    return "it holds " + std::to_string(records) + " records, not the header and " +
           std::to_string(kSubboxes) + " subbox records";
  return "";
}

DataFiles::DataFiles(std::string dir) : dir_(std::move(dir)) {
  Attempt a;
  for (int tries = 0; !a.data && tries < 5; ++tries) {
    a = load(dir_, false);
    if (a.gone || (!a.data && a.why.find("changed while") == std::string::npos)) break;
  }
  if (!a.data) throw Error(kInputError, a.why);
  data_ = std::move(a.data);
}

std::shared_ptr<const Data> DataFiles::current() const {
  std::lock_guard lock(mu_);
  return data_;
}

void DataFiles::set_problem(const std::string& why, bool gone, Clock::time_point now,
                            const Log& log) {
  std::lock_guard lock(mu_);
  if (why != problem_ && log) log(why + "; the data read before are served on");
  problem_ = why;
  if (gone && !gone_) since_ = now;
  gone_ = gone;
}

bool DataFiles::look(Clock::time_point now, const Log& log) {
  const std::string lp = dir_ + "/TS_DATA", op = dir_ + "/SST_DATA";
  const std::string stamp = stamp_of(lp) + "|" + stamp_of(op);
  const std::shared_ptr<const Data> d = current();
  if (stamp == d->stamp) {
    pending_.clear();
    judged_.clear();
    std::lock_guard lock(mu_);
    if (!problem_.empty() && log) log("the data files in " + dir_ + " are again those served");
    problem_.clear();
    gone_ = false;
    return false;
  }
  if (stamp == judged_) return false;
  if (stamp != pending_) {  // changed since the look before: it must stand still first
    pending_ = stamp;
    // A file gone or unreadable is a fact at once, in the words load() will find for it: it
    // starts the clock of stale().
    std::string why;
    if (!openable(lp, why))
      set_problem("TS_DATA: cannot open the file in " + dir_ + ": " + why, true, now, log);
    else if ((d->ocean.present || stamp_of(op) != "none") && !openable(op, why))
      set_problem("SST_DATA: cannot open the file in " + dir_ + ": " + why, true, now, log);
    return false;
  }
  Attempt a = load(dir_, d->ocean.present);
  if (a.data && a.data->stamp == stamp) {
    {
      std::lock_guard lock(mu_);
      data_ = std::move(a.data);
      problem_.clear();
      gone_ = false;
    }
    pending_.clear();
    judged_.clear();
    if (log) log("the data in " + dir_ + " changed and were read again");
    return true;
  }
  if (!a.data && a.why.find("changed while") != std::string::npos) pending_.clear();
  else judged_ = stamp;
  set_problem(a.data ? "the files in " + dir_ + " changed while they were read" : a.why, a.gone,
              now, log);
  return false;
}

std::string DataFiles::stale(Clock::time_point now, std::chrono::seconds limit) const {
  std::lock_guard lock(mu_);
  if (!gone_ || now - since_ < limit) return "";
  return problem_;
}

}  // namespace eqmap::serve
