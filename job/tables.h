#pragma once
// Constant tables of the map job.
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

}  // namespace eqmap
