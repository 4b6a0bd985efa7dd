#pragma once
// The task list, the second phase of a run: the slots of the maps to make, from the settings
// record and the task lines that follow it, or generated in series mode.

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "common/freeform.h"
#include "common/stop.h"
#include "eqmap/maps.h"
#include "job/slot.h"
#include "job/startup.h"

namespace eqmap {

// The slots in order, slot 1 first; ntask is their number (1 <= ntask <= axis.maxtask).
using TaskList = std::vector<TaskSlot>;

// What the map of slot s shows (eqmap/maps.h); prev: the slot before it, the broken trend whose
// second map s holds when s.task is 0. REQUIRES: s completed by the task list.
MapInfo map_info(const TaskSlot& s, const TaskSlot* prev, const Axis& axis);

// The task lines after the settings record, as read: each line's six values, or the end of the
// input (end); the warning its reading gives (numbers after its sixth value; a last line short
// of its six values, which is the end); the input error it stopped the reading with (a
// malformed value, an item of more than 1000 characters), which no line follows.
struct TaskLine {
  std::int32_t v[6] = {};
  bool end = false;
  std::string at;       // where its first value is, "standard input, line 4" (empty: none, the end)
  std::string warning;  // without "eqmap: warning: "
  std::shared_ptr<const Stop> error;
};
using TaskLines = std::vector<TaskLine>;

// Reads task lines from in, at most `most` of them; source names the input in messages.
TaskLines read_task_lines(FreeReader& in, const std::string& source, std::size_t most);

// Writes the column headings and an echo line per slot to out, decodes every slot's period
// code, checks its years against the axis, fills in the defaults and derives the month
// indices. Slot 1 comes from settings; further slots from the task lines read from in (up to
// the end of input; a short last line is ignored), or by the series rules. A broken trend takes
// two slots, the second with task 0.
// Warnings on err (the slots are made as without them): further numbers after a task line's
// sixth value, a short last task line, a last year before the first (of a slot or of the
// series), a last base year before the first (a base year of 0 is the default, no warning),
// a percentage above 100, and the first task line left out when the slots run out (a list
// ends at axis.maxtask slots; a broken trend in the last slot is left out whole).
// Stops with the program's messages ("wrong task/type combo", "YEAR1 TOO LOW", "YEAR2 TOO
// HIGH" and the refusals of codes that name no period) after the echo line of the slot at
// fault; the two year messages come with a line giving the years the data cover. A task line
// is taken from lines as the list reaches it: its warning given then, its input error (naming
// the input, the line and the value) thrown then; a list that reaches past the lines read ends.
TaskList task_list(const TaskLines& lines, std::ostream& out, std::ostream& err,
                   const Settings& settings, const Axis& axis);
// The same reading the task lines from in as far as the list goes (none in series mode).
TaskList task_list(FreeReader& in, std::ostream& out, std::ostream& err, const Settings& settings,
                   const Axis& axis, const std::string& source);

}  // namespace eqmap
