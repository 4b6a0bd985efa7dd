#pragma once
// Making maps: a request (eqmap/request.h) on inputs (eqmap/inputs.h), the whole job of eqmap
// without the program around it. Start-up (the headers of the files, the land and ocean use,
// the common monthly axis), the task list, the pass over the 8000 subboxes and the regridding
// of every map run as in eqmap, with its report lines, warnings, refusals and statuses, and the
// same bits in every map whatever the number of threads.
//
// Every failure is an Error (eqmap/error.h) with eqmap's message and status; a machine that has
// not the memory for the run gives "WORK STORAGE CANNOT BE CREATED" (kRefused). A series ends,
// normally, at its first map without values.

#include <string_view>

#include "eqmap/error.h"
#include "eqmap/inputs.h"
#include "eqmap/maps.h"
#include "eqmap/request.h"
#include "eqmap/sink.h"

namespace eqmap {

struct MakeOptions {
  // Threads the call may use: 0, the machine's hardware threads; 1 does everything on the
  // calling thread; at most 1024. With files read as the pass goes (InputFiles) and two threads
  // or more, up to three more read the files ahead.
  int threads = 0;
};

// What a run says as it goes: each report line (what eqmap writes to standard output) and
// each warning (its lines "eqmap: warning: ..." on standard error), without line ends, in
// order. Called on the calling thread.
class Listener {
 public:
  virtual ~Listener() = default;
  virtual void report(std::string_view line) = 0;
  virtual void warning(std::string_view line) = 0;
};

// Every map of the request, with the run's report lines and warnings, in memory; no file is
// written. A refusal's Error carries the report lines and warnings given before it.
MapSet make_maps(const Inputs& inputs, const Request& request, const MakeOptions& options = {});

// The same with each map handed to sink as soon as it is regridded (sink.begin() before the
// first, sink.end() after the last; the sink's commit() is the caller's), and the lines to
// listener as they come. Each map's two report lines (its title and "Range,Mean ...") are given
// once the sink has taken the map, or when taking it failed, before the failure is thrown.
void make_maps(const Inputs& inputs, const Request& request, MapSink& sink, Listener& listener,
               const MakeOptions& options = {});

// The same reading the files as the pass goes (what the eqmap program calls): memory follows
// the maps, not the files.
void make_maps(const InputFiles& files, const Request& request, MapSink& sink, Listener& listener,
               const MakeOptions& options = {});

}  // namespace eqmap
