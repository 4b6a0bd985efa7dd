#pragma once
// What a Request (eqmap/request.h) holds: the settings record as start-up decodes it, the task
// lines as read, the settings' report lines and warnings, and its canonical record (with the
// RequestSpec it was made from, when it was).

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "eqmap/request.h"
#include "job/startup.h"
#include "job/tasks.h"

namespace eqmap {

struct Request::Impl {
  Settings settings;
  TaskLines lines;
  std::vector<std::string> report;    // check_grid's lines
  std::vector<std::string> warnings;  // "eqmap: warning: ..." lines of the settings record
  std::string record;                 // the canonical settings text
  std::optional<RequestSpec> typed;   // the RequestSpec of Request::from
};

// The map of the six fields of a task, its fifth and sixth as its statistic reads them (a
// statistic code outside 1 to 4: Statistic::kNone).
MapSpec map_of(std::int64_t task, std::int64_t code, std::int64_t year1, std::int64_t year2,
               std::int64_t f5, std::int64_t f6);

// The statistic of a task code (kNone outside 1 to kTasks: the values of Statistic are the task
// codes); the name (eqmap/vocabulary.h) of field k (5 or 6) of a task of stat, "" for one it reads
// and does not use; that field's value in a map (the first base year six digits with a base start
// month), and the map with it set (a six-digit first base year split into year and month).
Statistic statistic_of(std::int64_t task);
std::string_view task_field_of(Statistic stat, int k);
std::int64_t task_value(const MapSpec& m, int k);
void set_task_value(MapSpec& m, int k, std::int64_t v);

// The canonical settings text of a typed request. REQUIRES: rs as Request::from normalizes it.
std::string record_of(const RequestSpec& rs);

}  // namespace eqmap
