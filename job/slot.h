#pragma once
// A task slot: one map to make.

#include <cstdint>

namespace eqmap {

// Statistic codes of a slot's task. kSecondMap marks the slot after a broken trend, which
// holds its second map (the slope after the break).
enum TaskCode : int { kSecondMap = 0, kAnoml = 1, kTrend = 2, kStDev = 3, kBrkTr = 4 };

// Period indices that take every month or every season in turn rather than one period a year;
// an anomaly cannot take them (its base means are one per year).
constexpr int kAllMonths = 19;
constexpr int kAllSeasons = 20;

// task: statistic (1 Anoml, 2 Trend, 3 StDev, 4 BrkTr; 0 = second map of a BrkTr).
// type: period index 1..20 once decoded (the code as read is kept in code). iyr1, iyr2:
// first and last year; iy1b, iy2b: base years (Anoml) or the percentage and a year.
// lenavg: months per period; lmin: least present months for a period mean; km: months between
// period starts; navg: periods in the span; m1: axis index of period 1; m1b, navgb: the same
// for the base periods; mnyrsg: percentage of periods required; miny1g: period index of the
// latest start (Trend) or of the last period before the break (BrkTr).
struct TaskSlot {
  int task = 0, type = 0, iyr1 = 0, iyr2 = 0, iy1b = 0, iy2b = 0;
  int code = 0;
  int lenavg = 0, lmin = 0, km = 0, navg = 0, mnyrsg = 0;
  std::int64_t m1 = 0, m1b = 0, navgb = 0, miny1g = 0;
};

// A slot from the six fields of a task line, or the first six of the settings record, as read:
// its type holds the period code until the task list decodes it.
inline TaskSlot slot_of_fields(const std::int32_t (&v)[6]) {
  TaskSlot t;
  t.task = v[0];
  t.type = t.code = v[1];
  t.iyr1 = v[2];
  t.iyr2 = v[3];
  t.iy1b = v[4];
  t.iy2b = v[5];
  return t;
}

}  // namespace eqmap
