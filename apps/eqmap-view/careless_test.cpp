// eqmap-view as a careless user runs it: outputs named like an input, a device or each other,
// a folder that is not there, inputs that are a pipe or a device, a land mask or settings that
// are no such thing, settings that do not fit the maps without the data files, grids the
// regridding cannot make. Each case runs the program in a folder of its own holding a small
// run's files and earlier outputs, and gives its status, the first line of its message and the
// files that change: every other file of the folder is byte for byte as before, and no
// temporary file is left.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "apps/eqmap-view/viewrun.h"
#include "common/stop.h"
#include "landmask/landmask.h"
#include "testing/childrun.h"
#include "testing/testkit.h"

namespace eqmap::view {
namespace {

using namespace testkit;
namespace fs = std::filesystem;
using eqmap::testkit::expect_left;
using eqmap::testkit::files_in;
using eqmap::testkit::run_child;
using eqmap::testkit::slurp;
using eqmap::testkit::write_file;

// The program under test, whose path the build gives as a macro.
const std::string kView = EQMAP_VIEW_BIN;

// A small run of one map and one of five maps, made once.
const char kOne[] = "1 17 1960 1990 0 0 250.4 72 36 0 5\n";
// Built at the first call and then shared by all cases, so a case must work on copies of its files
// and never change them in place.
JobRun& one() {
  static JobRun r(kOne);
  return r;
}
// Apart from one() because only the case of the missing last map needs five maps; it is built when
// that case's setup first asks for it.
JobRun& multi() {
  static JobRun r(kMulti);
  return r;
}

// The four bytes of v, lowest first, whatever the byte order of the machine: 10448 (0x28d0)
// becomes d0 28 00 00. The cast to char keeps the low eight bits of each shifted value.
std::string le32(std::uint32_t v) {
  std::string b(4, '\0');
  for (int k = 0; k < 4; ++k) b[static_cast<std::size_t>(k)] = static_cast<char>(v >> (8 * k));
  return b;
}

// A map file of the given maps, as the map writer frames them: count, title, reals, count.
std::string map_file(const std::vector<std::vector<float>>& maps) {
  // The count before and after each record covers the title and the reals but not the counts
  // themselves: a 72 x 36 map gives 80 + 2592 * 4 = 10448, and takes 10456 bytes of the file.
  std::string f;
  for (std::size_t k = 0; k < maps.size(); ++k) {
    std::string rec = "map " + std::to_string(k + 1);
    // The title is padded with blanks to exactly 80 bytes, since the reals start right after it
    // with nothing to mark the place.
    rec.resize(80, ' ');
    for (float v : maps[k]) rec += le32(std::bit_cast<std::uint32_t>(v));
    f += le32(static_cast<std::uint32_t>(rec.size())) + rec +
         le32(static_cast<std::uint32_t>(rec.size()));
  }
  return f;
}

// NUL bytes as the message is expected to show them, four visible characters for each: 64 of them
// make 256 characters of text.
std::string escaped_nuls(int n) {
  std::string s;
  for (int k = 0; k < n; ++k) s += "\\x00";
  return s;
}

// One run of the program. The last two members have defaults, so a case that ends after first_line
// expects no file to change and sets no limits.
struct Case {
  const char* what;
  // Null when the common folder will do as it is.
  std::function<void(const std::string& dir)> setup;  // adds to the folder
  std::vector<std::string> args;
  int status;
  std::string first_line;                 // of standard error, exactly ("" for none)
  std::vector<std::string> written = {};  // files the run makes or changes
  // The loop fills in the folder to run in, so a case sets only the other options here.
  eqmap::testkit::ChildOptions limits = {};
};

// The folder of one case: the one-map run's files (out_data, settings.txt, listings, links to
// its TS_DATA and SST_DATA) and earlier outputs.
void one_map_folder(const std::string& d) {
  // Copies, because cases aim outputs at these names or replace them; a run that did overwrite one
  // would spoil its own folder and not the shared run.
  for (const char* f : {"out_data", "settings.txt", "grid.txt", "zonal.txt"})
    fs::copy_file(one().file(f), d + "/" + f);
  // Makes a new link to the same target instead of copying the data. A case that removes TS_DATA
  // from its folder therefore removes the link alone.
  for (const char* f : {"TS_DATA", "SST_DATA"})
    fs::create_symlink(fs::read_symlink(one().file(f)), d + "/" + f);
  // Contents no run would write, so that a replaced file always shows as changed. The one-map run
  // has no second picture, and 2.png must outlast even the case that writes %d.png.
  write_file(d + "/map.nc", "an earlier NetCDF file");
  write_file(d + "/map.csv", "an earlier CSV file");
  write_file(d + "/1.png", "an earlier picture 1");
  write_file(d + "/2.png", "an earlier picture 2");
}

// Each case gets a new folder, the files in it are recorded, the program runs there, and the
// status, message and files are compared with what the case states. The names in the arguments are
// mostly relative and resolve against that folder.
TEST(ViewCareless, EveryInputGivesItsStatusAndMessageAndLeavesTheOtherFilesAsTheyWere) {
  const std::string S = "settings.txt";
  const std::string kOutOfRange =
      " is out of range: the regridding takes 1 to 720 columns and "
      "1 to 361 rows";
  const std::string kDestroy =
      ", which this run reads: writing it would destroy it; name another file";
  // A land-only run, and its title with the label of a run that ignored the land instead
  // (columns 31-35).
  JobRun land_only("1 17 1960 1990 0 0 1500 72 36 0 5\n");
  // Titles are padded with blanks in the file, while the expected message quotes them without the
  // padding.
  auto trim = [](std::string t) {
    while (!t.empty() && t.back() == ' ') t.pop_back();
    return t;
  };
  // Read from the real output instead of being written out here, so the expected message follows
  // the map writer's wording.
  const std::string land_title = maps_of(land_only.file("out_data"))[0].title;
  std::string ocean_title = land_title;
  // Index 30 is column 31. The new label has five characters like the part it replaces, so the
  // columns after it stay where they are.
  ocean_title.replace(30, 5, " Tocn");
  // The values of a picture that packs badly: -5 to 5 from a splitmix64 sequence.
  std::vector<float> noisy(360 * 180);
  // A fixed start makes the same values, and so a picture of the same size, on every run; the file
  // size limit of the three-picture case depends on that.
  std::uint64_t state = 7;
  for (float& v : noisy) {
    // Unsigned arithmetic wraps on overflow, which the sequence relies on.
    std::uint64_t z = (state += 0x9e3779b97f4a7c15u);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    z ^= z >> 31;
    // The shift leaves 53 bits, as many as a double holds exactly, and 9007199254740992 is 2 to
    // the 53rd: 0 gives -5, and the middle of the range gives 0.
    v = static_cast<float>(static_cast<double>(z >> 11) / 9007199254740992.0 * 10 - 5);
  }

  const Case cases[] = {
      {"every output at once, over earlier ones",
       nullptr,
       {"--settings", S, "--netcdf", "map.nc", "--csv", "map.csv", "--png", "%d.png", "out_data"},
       0,
       "",
       {"map.nc", "map.csv", "1.png"}},
      {"the map file as --csv",
       nullptr,
       {"--settings", S, "--csv", "out_data", "out_data"},
       3,
       "eqmap-view: --csv out_data: is the map file out_data" + kDestroy},
      {"the map file as --netcdf",
       nullptr,
       {"--settings", S, "--netcdf", "out_data", "out_data"},
       3,
       "eqmap-view: --netcdf out_data: is the map file out_data" + kDestroy},
      {"the map file as --png",
       nullptr,
       {"--settings", S, "--png", "out_data", "out_data"},
       3,
       "eqmap-view: --png out_data: is the map file out_data" + kDestroy},
      {"the settings as --csv",
       nullptr,
       {"--settings", S, "--csv", S, "out_data"},
       3,
       "eqmap-view: --csv settings.txt: is the settings file settings.txt" + kDestroy},
      {"the land file as --netcdf",
       nullptr,
       {"--settings", S, "--netcdf", "TS_DATA", "out_data"},
       3,
       "eqmap-view: --netcdf TS_DATA: is the land file ./TS_DATA (the same file)" + kDestroy},
      {"a link to the map file",
       [](const std::string& d) { fs::create_symlink("out_data", d + "/link.csv"); },
       {"--settings", S, "--csv", "link.csv", "out_data"},
       3,
       "eqmap-view: --csv link.csv: is the map file out_data (the same file)" + kDestroy},
      {"a hard link of the map file",
       [](const std::string& d) { fs::create_hard_link(d + "/out_data", d + "/hard.csv"); },
       {"--settings", S, "--csv", "hard.csv", "out_data"},
       3,
       "eqmap-view: --csv hard.csv: is the map file out_data (the same file)" + kDestroy},
      {"the land mask as --png",
       nullptr,
       {"--settings", S, "--mask", "mask.pbm", "--png", "mask.pbm", "out_data"},
       3,
       "eqmap-view: --png mask.pbm: is the land mask mask.pbm" + kDestroy},
      // As /dev/stdout is; a run that took it would replace the link, here the test's own.
      {"a link to standard output",
       [](const std::string& d) { fs::create_symlink("/proc/self/fd/1", d + "/out.csv"); },
       {"--settings", S, "--csv", "out.csv", "out_data"},
       3,
       "eqmap-view: --csv out.csv: is a symbolic link (to /proc/self/fd/1): the new file would "
       "replace the link, not the file it points to; name that file itself"},
      // Not a device of the system's: a run that took it would replace it.
      {"a pipe",
       [](const std::string& d) { ASSERT_EQ(mkfifo((d + "/pipe").c_str(), 0600), 0); },
       {"--settings", S, "--netcdf", "pipe", "out_data"},
       3,
       "eqmap-view: --netcdf pipe: is a pipe, not a regular file: an output is replaced by a new "
       "file, so it must be a regular file or not exist yet"},
      {"a folder",
       [](const std::string& d) { fs::create_directory(d + "/maps"); },
       {"--settings", S, "--csv", "maps", "out_data"},
       3,
       "eqmap-view: --csv maps: is a directory, not a regular file: an output is replaced by a new "
       "file, so it must be a regular file or not exist yet"},
      {"an empty name",
       nullptr,
       {"--settings", S, "--csv", "", "out_data"},
       3,
       "eqmap-view: --csv: the file name is empty"},
      {"two outputs of one name",
       nullptr,
       {"--settings", S, "--netcdf", "map.nc", "--csv", "./map.nc", "out_data"},
       3,
       "eqmap-view: --csv ./map.nc: is also the output of --netcdf map.nc: two outputs of one "
       "run cannot be one file"},
      {"a picture named like the CSV",
       nullptr,
       {"--settings", S, "--csv", "1.png", "--png", "%d.png", "out_data"},
       3,
       "eqmap-view: --png 1.png: is also the output of --csv 1.png: two outputs of one run "
       "cannot be one file"},
      {"a folder that is not there, after a NetCDF file",
       nullptr,
       {"--settings", S, "--netcdf", "map.nc", "--csv", "nodir/x.csv", "out_data"},
       3,
       "eqmap-view: --csv nodir/x.csv: cannot create the file: the directory nodir: No such file "
       "or "
       "directory"},
      {"the third of three pictures cannot be written",
       [&](const std::string& d) {
         // Two flat maps come before the noisy one, so the failure arrives when two pictures could
         // already be made. The case lists no written files: 1.png and 2.png must keep their
         // earlier contents although only the third picture fails.
         write_file(d + "/three", map_file({std::vector<float>(360 * 180, 1.0f),
                                            std::vector<float>(360 * 180, 2.0f), noisy}));
       },
       {"--grid", "360x180", "--dlat", "1", "--range", "5", "--png", "%d.png", "three"},
       3,
       "eqmap-view: 3.png: write failed: File too large",
       {},
       [] {
         eqmap::testkit::ChildOptions o;
         // 204800 bytes for a file. The input is larger, 3 * (80 + 64800 * 4 + 8) = 777864 bytes,
         // but the test writes it itself and the program only reads it, so the limit touches the
         // outputs alone.
         o.file_size = 200 << 10;  // the flat pictures fit, the noisy one does not
         return o;
       }()},
      {"a land mask that is a device",
       nullptr,
       {"--settings", S, "--mask", "/dev/zero", "--png", "x.png", "out_data"},
       2,
       "eqmap-view: --mask /dev/zero: is a character device, not a regular file"},
      // Pipes without a writer: opening one would wait for ever.
      {"a land mask that is a pipe",
       [](const std::string& d) { ASSERT_EQ(mkfifo((d + "/mask.fifo").c_str(), 0600), 0); },
       {"--settings", S, "--mask", "mask.fifo", "--png", "x.png", "out_data"},
       2,
       "eqmap-view: --mask mask.fifo: is a pipe (FIFO), not a regular file"},
      {"a map file that is a pipe",
       [](const std::string& d) { ASSERT_EQ(mkfifo((d + "/maps.fifo").c_str(), 0600), 0); },
       {"--grid", "72x36", "--dlat", "5", "maps.fifo"},
       2,
       "eqmap-view: maps.fifo: is a pipe (FIFO), not a regular file"},
      {"settings that are a pipe",
       [](const std::string& d) { ASSERT_EQ(mkfifo((d + "/settings.fifo").c_str(), 0600), 0); },
       {"--settings", "settings.fifo", "out_data"},
       2,
       "eqmap-view: settings.fifo: is a pipe (FIFO), not a regular file"},
      {"a land file in --data that is a pipe",
       [](const std::string& d) {
         // The folder's own TS_DATA link stays beside this one, so a message naming data/TS_DATA
         // also shows that --data decides which land file is read.
         fs::create_directory(d + "/data");
         ASSERT_EQ(mkfifo((d + "/data/TS_DATA").c_str(), 0600), 0);
       },
       {"--settings", S, "--data", "data", "out_data"},
       2,
       "eqmap-view: data/TS_DATA: cannot open the file: it is a pipe (FIFO), not a regular file"},
      {"a land mask that is a folder",
       nullptr,
       {"--settings", S, "--mask", ".", "--png", "x.png", "out_data"},
       2,
       "eqmap-view: --mask .: is a directory, not a land mask"},
      {"a land mask of a huge size",
       [](const std::string& d) { write_file(d + "/huge.pbm", "P4 999999999 999999999\n"); },
       {"--settings", S, "--mask", "huge.pbm", "--png", "x.png", "out_data"},
       2,
       "eqmap-view: --mask huge.pbm: the mask is 999999999 x 999999999 pixels, not 360 x 180"},
      {"a land mask cut short",
       [](const std::string& d) {
         // The header is right and only the data are short: P4 packs eight pixels in a byte, so a
         // whole mask takes 45 * 180 = 8100 bytes, and 100 end in the third row.
         write_file(d + "/short.pbm", "P4\n360 180\n" + std::string(100, '\0'));
       },
       {"--settings", S, "--mask", "short.pbm", "--png", "x.png", "out_data"},
       2,
       "eqmap-view: --mask short.pbm: the image data are cut short"},
      {"settings that are a device",
       nullptr,
       {"--settings", "/dev/zero", "out_data"},
       2,
       "eqmap-view: /dev/zero: is a character device, not a regular file"},
      {"settings that are a file of NUL bytes",
       [](const std::string& d) { write_file(d + "/zeros", std::string(4096, '\0')); },
       {"--settings", "zeros", "out_data"},
       2,
       "eqmap-view: zeros, line 1: an item of more than 1000 characters ('" + escaped_nuls(64) +
           "...'): no number is that long"},
      {"settings that are a folder",
       nullptr,
       {"--settings", ".", "out_data"},
       2,
       "eqmap-view: .: is a directory, not a settings file"},
      {"settings holding control bytes",
       [](const std::string& d) {
         // The length is passed because the text holds a NUL, at which a string made from the
         // pointer alone would end. It counts every byte up to and including the newline, so it
         // must change with the text. The third item is the escape sequence with the NUL, which
         // the message must show in visible form.
         write_file(d + "/esc.txt", std::string("1 17 \x1b[31m\0 1990 0 0 250.4 72 36 0 5\n", 37));
       },
       {"--settings", "esc.txt", "out_data"},
       2,
       "eqmap-view: esc.txt, line 1: settings value 3 (year1): '\\x1b[31m\\x00' is not an "
       "integer"},
      {"without TS_DATA: a map file without its last map",
       [](const std::string& d) {
         // With both links gone the program has no data files to compare with, and must find the
         // mismatch from the map file and the settings alone.
         fs::remove(d + "/TS_DATA");
         fs::remove(d + "/SST_DATA");
         const std::string b = slurp(multi().file("out_data"));
         // The five records are equally long, so four fifths of the bytes end exactly between two
         // records. The file is well formed and just one map short; a cut elsewhere would test a
         // damaged record instead.
         write_file(d + "/out_data", b.substr(0, b.size() / 5 * 4));
         fs::copy_file(multi().file("settings.txt"), d + "/multi.txt");
       },
       {"--settings", "multi.txt", "out_data"},
       1,
       "eqmap-view: out_data holds 4 maps, but multi.txt gives 5: the maps come from other "
       "settings"},
      {"without TS_DATA: ocean-only settings for a land-only map",
       [&](const std::string& d) {
         fs::remove(d + "/TS_DATA");
         fs::remove(d + "/SST_DATA");
         // one_map_folder has already put an out_data here, and copy_file fails on an existing
         // target unless told to overwrite it.
         fs::copy_file(land_only.file("out_data"), d + "/out_data",
                       fs::copy_options::overwrite_existing);
         // The grid and the periods are those of the land-only run and the seventh value alone
         // differs, so the number of maps agrees and the title has to give the mismatch away.
         write_file(d + "/ocean.txt", "1 17 1960 1990 0 0 -1 72 36 0 5\n");
       },
       {"--settings", "ocean.txt", "out_data"},
       1,
       "eqmap-view: out_data: record 1: its title '" + trim(land_title) + "' is not the title '" +
           trim(ocean_title) + "' that ocean.txt gives: the maps come from other settings"},
      {"a damaged land file in --data",
       [](const std::string& d) {
         fs::create_directory(d + "/data");
         // slurp follows the link, so this is the start of the real land file, cut after 60 bytes.
         // The copy lies in data/ and the linked file is left alone.
         write_file(d + "/data/TS_DATA", slurp(d + "/TS_DATA").substr(0, 60));
       },
       {"--settings", S, "--data", "data", "out_data"},
       2,
       "eqmap-view: data/TS_DATA: record 1: "},
      {"a grid of no columns",
       nullptr,
       {"--grid", "0x72", "--dlat", "2.5", "out_data"},
       4,
       "eqmap-view: --grid 0x72: a grid of 0 columns and 72 rows" + kOutOfRange},
      {"a grid beyond the regridding",
       nullptr,
       {"--grid", "721x361", "--dlat", "0.5", "out_data"},
       4,
       "eqmap-view: --grid 721x361: a grid of 721 columns and 361 rows" + kOutOfRange},
      {"values near the float maximum",
       [](const std::string& d) {
         // Just below the largest float, about 3.4028e38: adding two such values in single
         // precision gives infinity. The run must still succeed and write its picture.
         write_file(d + "/huge", map_file({std::vector<float>(72 * 36, 3.4e38f)}));
       },
       {"--grid", "72x36", "--dlat", "5", "--png", "huge.png", "huge"},
       0,
       "",
       {"huge.png"}},
  };
  for (const Case& c : cases) {
    // Adds the case's name to each failure below, which would otherwise show only the line in this
    // shared loop.
    SCOPED_TRACE(c.what);
    TempDir dir;
    one_map_folder(dir.path());
    // A copy, because one case names the mask as its --png output.
    fs::copy_file(eqmap::default_mask_path(), dir.file("mask.pbm"));
    // Calling an empty std::function throws, hence the test. An ASSERT that fails inside a setup
    // leaves only that setup: the failure is recorded and the case still runs.
    if (c.setup) c.setup(dir.path());
    // Taken after the setup and before the run, so that the files a setup adds or removes do not
    // count as changes made by the program.
    const auto before = files_in(dir.path());
    eqmap::testkit::ChildOptions o = c.limits;
    o.dir = dir.path();
    const eqmap::testkit::ChildRun r = run_child(kView, c.args, o);
    // The program's standard error is printed with a wrong status, since it usually tells why.
    EXPECT_EQ(r.status, c.status) << r.err;
    // Checks the message and compares the folder with the earlier record: the files in c.written
    // are the only ones allowed to differ.
    expect_left(r, c.first_line, before, dir.path(), c.written);
  }
}

}  // namespace
}  // namespace eqmap::view
