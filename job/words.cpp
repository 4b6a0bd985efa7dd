/*
 * Builds the wording of refusals: which field a value belongs to, what that field is called in a
 * sentence, and what is wrong with the value. A value's position is first mapped to a field name
 * by settings_field or task_field, and field_words turns such a name into a phrase, as
 * not_a_number does for its subject. The functions keep no state and throw no refusal themselves;
 * they return strings or an About for the caller to use.
 */
#include "job/words.h"

#include "common/printable.h"
#include "common/vocab.h"
#include "job/request.h"

namespace eqmap {
namespace {

std::string num(std::int64_t v) { return std::to_string(v); }

}  // namespace

std::string field_words(std::string_view field) {
  static const struct {
    std::string_view field, words;
  } kWords[] = {
      {"stat", "the statistic"},
      {"series", "the series' step"},
      {"period", "the period"},
      {"start", "the run's first month"},
      {"length", "the run's length"},
      {"year1", "the first year"},
      {"year2", "the last year"},
      {"base1", "the first base year"},
      {"base2", "the last base year"},
      {"base_month", "the base's start month"},
      {"percent", "the percentage of periods required"},
      {"latest_start", "the latest start year"},
      {"break_year", "the break year"},
      {"surface", "the surface"},
      {"radius", "rlnd, the land and ocean blending"},
      {"share", "the ocean's share"},
      {"blend", "rlnd, the land and ocean blending"},
      {"grid", "the grid"},
      {"im", "the number of columns IM"},
      {"jm", "the number of rows JM"},
      {"offset", "the offset"},
      {"dlat", "the row height dlat"},
      {"polar", "polar averaging"},
  };
  for (const auto& w : kWords)
    if (w.field == field) return std::string(w.words);
  // An empty name gets its own phrase, since the fallback below would end in "the value of " with
  // nothing after it.
  if (field.empty()) return "the value its statistic does not use";
  return "the value of " + std::string(field);
}

// k must be 1 to 11, as the table is indexed without a check: k = 7 reads kFields[6], "radius".
std::string_view settings_field(int k, std::int64_t task) {
  static constexpr std::string_view kFields[11] = {
      "stat", "period", "year1", "year2", "base1", "base2", "radius", "im", "jm", "offset", "dlat"};
  if (k == 1 && task < 1) return "series";
  // What these two values mean depends on the task, so the table's "base1" and "base2" only hold
  // the places and keep later entries aligned.
  if (k == 5 || k == 6) return task_field(k, task);
  return kFields[k - 1];
}

std::string_view task_field(int k, std::int64_t task) {
  static constexpr std::string_view kFields[4] = {"stat", "period", "year1", "year2"};
  // The first four names hold for every task, so task is not looked at here.
  if (k <= 4) return kFields[k - 1];
  // A series is one of anomalies; a task code of no statistic names no field.
  return task_field_of(task < 1 ? Statistic::kAnomaly : statistic_of(task), k);
}

std::string not_a_number(std::string_view field, std::string_view item, bool integer) {
  return field_words(field) + " " + quoted_item(item) + " is not " +
         (integer ? "a whole number (from -2147483648 to 2147483647)"
                  : "a number (of at most 3.4e38 in magnitude)");
}

std::string no_period_words(std::int64_t code) {
  return "the period code " + num(code) +
         " names no period: 1 to 12 a month, 13 to 16 a season, 17 and 18 a year, 19 every "
         "month, 20 every season, 100·m + L a run of L months from month m";
}

std::string run_start_words(std::int64_t start) {
  return "a run of months starts in month 1 to 12, not " + num(start);
}

std::string run_length_words(std::int64_t length) {
  return "a run of months is 1 to 12 months long, not " + num(length);
}

std::string base_month_words(std::int64_t month) {
  return "the base may start in months 1 to 12, not " + num(month);
}

// Any period but 19 is worded as a season, so call it only for 19 or 20.
std::string every_month_words(int period) {
  return std::string("an anomaly takes one period a year, not every ") +
         (period == 19 ? "month" : "season") +
         " in turn: that is for a trend, a standard deviation or a broken trend";
}

About grid_size_about(int IM, int JM) {
  // Columns are tested first, so a grid of 0 by 0 is reported under im alone. The rows are not
  // tested: reaching the last return means the caller already knows the size is out of range.
  if (IM < 1 || IM > kMaxIm)
    return {"im", "the grid may have 1 to " + num(kMaxIm) + " columns, not " + num(IM)};
  return {"jm", "the grid may have 1 to " + num(kMaxJm) + " rows, not " + num(JM)};
}

std::string grid_size_line(int IM, int JM) {
  return "eqmap: the output grid of " + num(IM) + " columns and " + num(JM) +
         " rows (IM, JM) is out of range: the regridding takes 1 to " + num(kMaxIm) +
         " columns and 1 to " + num(kMaxJm) + " rows";
}

// The field that came in about is dropped for "and"; only its words survive, after the prefix.
About in_further_map(long line, About about) {
  return {"and", "further map " + num(line) + ": " + about.words};
}

}  // namespace eqmap
