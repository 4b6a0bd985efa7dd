#pragma once
// What a refusal of a request says in words (Error::words, eqmap/error.h), in one place: the
// job's own checks and the reading of named fields (eqmap/vocabulary.h) say the same of the same
// fault, whichever way the request came.

#include <cstdint>
#include <string>
#include <string_view>

#include "common/stop.h"

namespace eqmap {

// The quantity a field of eqmap/vocabulary.h names, for a sentence: "the first year" (year1).
std::string field_words(std::string_view field);

// The field of value k (1..11) of the settings record, given its first value, the task: the
// fifth and sixth values are the base years of an anomaly or a series, the percentage and the
// latest start or the break year of the others.
std::string_view settings_field(int k, std::int64_t task);
// The field of value k (1..6) of a task line, given its task.
std::string_view task_field(int k, std::int64_t task);

// "the first year '19x0' is not a whole number (from ...)" (integer) or "... is not a number
// (...)".
std::string not_a_number(std::string_view field, std::string_view item, bool integer);

// The refusals of a period code and of a base month.
std::string no_period_words(std::int64_t code);
std::string run_start_words(std::int64_t start);    // a run's first month outside 1 to 12
std::string run_length_words(std::int64_t length);  // a run longer than 12 months
std::string base_month_words(std::int64_t month);   // a base start month outside 1 to 12
std::string every_month_words(int period);          // an anomaly of period 19 or 20

// The regridding's refusal of the grid's size: the field (im when the columns are out of range,
// else jm) and its words ("the grid may have 1 to 720 columns, not 1000").
About grid_size_about(int IM, int JM);

// The line of the regridding's refusal that says it in words: "eqmap: the output grid of 1000
// columns and 10 rows (IM, JM) is out of range: the regridding takes 1 to 720 columns and 1 to
// 361 rows".
std::string grid_size_line(int IM, int JM);

// A further map's refusal: field "and", its words after "further map N: ".
About in_further_map(long line, About about);

}  // namespace eqmap
