#pragma once
// The output files of one run of a tool: checked together before anything is written, and put
// in place together once every one of them is complete.
//
// check() refuses, with an output error (common/stop.h) that names the output by its option
// and file name ("--csv out_data: ..."), before any file is made:
//   - an empty file name;
//   - a file that one of the run's inputs is too (the same device and inode, symbolic links
//     followed): writing it would destroy the input;
//   - a name that exists and is not a regular file: a directory, a device, a pipe, a socket or
//     a symbolic link (a link would itself be replaced by the new file, never the file it
//     points to, so the file itself must be named);
//   - a folder that is not there, or cannot be written (the temporary file goes beside the
//     output);
//   - two outputs of the run that are one file: the same name in the same folder, however
//     the two paths spell it ("a.csv", "./a.csv").
// Each output is an OutFile (common/outfile.h) whose writer creates it under a temporary name,
// writes and finishes it. commit() then finishes what is not yet finished, renames every file
// over its final name in the order the outputs were added and syncs their folders. A set that
// goes without commit() removes every temporary file, so that a run that fails anywhere leaves
// every earlier output as it was. Only a kill between two of the renames (or a rename that
// fails, which a folder that let the file be made should not do) can leave the outputs before
// it new and those after it earlier, each file whole.

#include <sys/types.h>

#include <deque>
#include <string>
#include <vector>

#include "common/outfile.h"

namespace eqmap {

class OutputSet {
 public:
  // An input of the run: what it is in words ("the map file") and its path. An input that
  // cannot be found is left aside (the run that reads it reports that itself).
  void input(const std::string& what, const std::string& path);
  // Adds an output. option: how the command line names it ("--csv"; empty for a file named
  // by its place, which messages then call "the output"); path: its file name, also the name
  // of its messages. The file lives as long as the set.
  OutFile& output(const std::string& option, const std::string& path);
  // The refusals above; nothing is made.
  void check() const;
  // Puts every output in place (see above). An output error naming the file when one cannot
  // be written out: nothing has been renamed then.
  void commit();

 private:
  struct Input {
    std::string what, path;
    dev_t dev;
    ino_t ino;
  };
  struct Output {
    Output(const std::string& option, const std::string& path) : option(option), file(path, path) {}
    std::string option;
    OutFile file;
  };
  std::string who(const Output& o) const;
  std::vector<Input> inputs_;
  std::deque<Output> outputs_;  // a deque: the files never move
};

}  // namespace eqmap
