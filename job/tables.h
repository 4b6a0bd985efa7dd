#pragma once
// Constant tables of the map job, one row per statistic and per period: what the job writes of
// each (its short name, title template, the period's title name, month offset and length) and
// what the vocabulary of a request calls it (eqmap/vocabulary.h: its name, aliases and words).
//   tsk(1..4)     statistic names "Anoml", "Trend", "StDev", "BrkTr"
//   per(1..20)    11-character period names; ioff(1..20) month offset from January;
//                 lseasn(1..20) months per period
//   titout(1..4)  80-character title templates, one per statistic
//   mnth3(1..12)  month abbreviations
//   tpol(1..2)    20-character labels for polar averaging off / on
// The accessors take the 1-based index of the tables.

#include <string_view>

namespace eqmap {

std::string_view tsk(int task);     // REQUIRES: 1 <= task <= 4
std::string_view per(int p);        // REQUIRES: 1 <= p <= 20
int ioff(int p);                    // REQUIRES: 1 <= p <= 20
int lseasn(int p);                  // REQUIRES: 1 <= p <= 20
std::string_view titout(int task);  // REQUIRES: 1 <= task <= 4; 80 characters
std::string_view mnth3(int m);      // REQUIRES: 1 <= m <= 12
std::string_view tpol(int i);       // REQUIRES: 1 <= i <= 2; 20 characters

// The statistics' task codes run from 1 to kTasks (a code beyond is refused).
inline constexpr int kTasks = 4;
inline constexpr int kPeriods = 20;

// The vocabulary of a row: its name, its other names (separated by '|') and its words.
struct Named {
  std::string_view name, aliases, words;
};
const Named& task_named(int task);  // REQUIRES: 1 <= task <= kTasks
// The name (eqmap/vocabulary.h) of field k (5 or 6) of a task of the statistic, "" for one it reads
// and does not use. REQUIRES: 1 <= task <= kTasks.
std::string_view task_field_name(int task, int k);
const Named& period_named(int p);  // REQUIRES: 1 <= p <= kPeriods

}  // namespace eqmap
