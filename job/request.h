#pragma once
// What a Request (eqmap/request.h) holds: the settings record as start-up decodes it, the task
// lines as read, and the settings' report lines and warnings.

#include <string>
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
};

}  // namespace eqmap
