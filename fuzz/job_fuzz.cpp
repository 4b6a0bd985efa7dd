// Fuzz target: the whole map job in-process, on a fuzzed standard input and a fuzzed pair of
// files TS_DATA and SST_DATA in a scratch directory.
//
// The input is split at the separator kSep into up to three parts: standard input, TS_DATA,
// SST_DATA. A missing part is a missing file. The first byte of a file part chooses how the
// file is made from the rest of the part:
//   odd:  expanded: the rest begins with one framed record (the header), and what follows it
//         (normally one framed subbox record) is repeated 8000 times, or as often as fits in
//         kMaxFile bytes, so that small inputs make files the pass reads to the end;
//   even: the rest is the file, byte for byte (a small file, which the job must refuse).
//
// Before each run the directory holds earlier output files with known contents. After the run
// the target asserts what a run promises: an exit status of the table in the README, a
// message on the error stream for every refusal (the silent stop of the polar-row check
// excepted, whose lines are on standard output), the earlier output files untouched unless the
// run ended normally, and no other file left in the directory.
//
// Writes are limited to kMaxWrite bytes per file (RLIMIT_FSIZE, with SIGXFSZ ignored): a job
// that asks for many large maps, or the listings of a large grid, ends with a failed write
// (which the checks above then cover) instead of filling the disk.

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

#include "common/recfile.h"
#include "job/run.h"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSep = "\n%%EQMAP%%\n";
constexpr std::size_t kMaxFile = std::size_t{8} << 20;
constexpr rlim_t kMaxWrite = rlim_t{2} << 20;

// Earlier output files, as a run before this one left them.
constexpr std::string_view kOldOut = "earlier out_data";
constexpr std::string_view kOldGrid = "earlier grid.txt";
constexpr std::string_view kOldZonal = "earlier zonal.txt";

std::string g_dir;

void check(bool ok) {
  if (!ok) std::abort();
}

void remove_dir() {
  std::error_code ec;
  fs::remove_all(g_dir, ec);
}

void put_file(const std::string& path, std::string_view bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  check(f != nullptr);
  check(bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size());
  check(std::fclose(f) == 0);
}

std::string get_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes a data file from its part of the input (see above).
void make_data_file(const std::string& path, std::string_view part) {
  if (part.empty() || (static_cast<unsigned char>(part[0]) & 1) == 0) {
    put_file(path, part.empty() ? part : part.substr(1));
    return;
  }
  std::string_view rest = part.substr(1);
  std::size_t head = rest.size();
  if (rest.size() >= 4) {
    const auto len = static_cast<std::uint32_t>(
        eqmap::get_i32(reinterpret_cast<const unsigned char*>(rest.data())));
    if (len <= rest.size() - 4 && rest.size() - 4 - len >= 4) head = len + 8;
  }
  std::string_view body = rest.substr(head);
  std::string file(rest.substr(0, head));
  if (!body.empty()) {
    std::size_t copies = (kMaxFile - file.size()) / body.size();
    if (copies > 8000) copies = 8000;
    file.reserve(file.size() + copies * body.size());
    for (std::size_t k = 0; k < copies; ++k) file.append(body);
  }
  put_file(path, file);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* tmp = std::getenv("TMPDIR");
  std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/eqmap_fuzz_job_XXXXXX";
  check(::mkdtemp(tmpl.data()) != nullptr);
  g_dir = tmpl;
  std::atexit(remove_dir);
  return 0;
}

namespace {

// Files up to `bytes` long can be written from here on; a longer write fails (SIGXFSZ is
// ignored, also where libFuzzer would catch it).
void limit_file_size(rlim_t bytes) {
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit lim{};
  check(::getrlimit(RLIMIT_FSIZE, &lim) == 0);
  lim.rlim_cur = lim.rlim_max == RLIM_INFINITY || bytes < lim.rlim_max ? bytes : lim.rlim_max;
  check(::setrlimit(RLIMIT_FSIZE, &lim) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view all(reinterpret_cast<const char*>(data), size);
  std::string_view parts[3];
  bool present[3] = {true, false, false};
  for (int k = 0; k < 3; ++k) {
    std::size_t at = k < 2 ? all.find(kSep) : std::string_view::npos;
    parts[k] = all.substr(0, at);
    if (at == std::string_view::npos) break;
    all.remove_prefix(at + kSep.size());
    present[k + 1] = true;
  }

  limit_file_size(kMaxFile + 4096);
  const std::string ts = g_dir + "/TS_DATA", sst = g_dir + "/SST_DATA";
  std::error_code ec;
  fs::remove(ts, ec);
  fs::remove(sst, ec);
  if (present[1]) make_data_file(ts, parts[1]);
  if (present[2]) make_data_file(sst, parts[2]);
  put_file(g_dir + "/out_data", kOldOut);
  put_file(g_dir + "/grid.txt", kOldGrid);
  put_file(g_dir + "/zonal.txt", kOldZonal);

  limit_file_size(kMaxWrite);
  std::istringstream in{std::string(parts[0])};
  std::ostringstream out, err;
  // One thread for most inputs (a run on every core costs more in starting threads than in
  // work on files this small); three for one in four, so that the thread pool and the pass on
  // several threads meet damaged files too.
  const int threads = size % 4 == 3 ? 3 : 1;
  const int status = eqmap::run_job(in, out, err, g_dir, threads);

  check(status >= 0 && status <= 4);
  if (status != 0) {
    const bool silent_polar_stop =
        status == 1 &&
        out.str().find("latitude belt width (degrees) is too big:") != std::string::npos;
    check(!err.str().empty() || silent_polar_stop);
    check(get_file(g_dir + "/out_data") == kOldOut);
    check(get_file(g_dir + "/grid.txt") == kOldGrid);
    check(get_file(g_dir + "/zonal.txt") == kOldZonal);
  } else {
    check(get_file(g_dir + "/out_data") != kOldOut);
  }
  // Nothing but the data files and the three output files.
  const std::set<std::string> known = {"TS_DATA", "SST_DATA", "out_data", "grid.txt", "zonal.txt"};
  for (const auto& e : fs::directory_iterator(g_dir)) check(known.count(e.path().filename()) == 1);
  return 0;
}
