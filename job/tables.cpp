#include "job/tables.h"

namespace eqmap {
namespace {

// A statistic: its task code is its row's number. fields: the names (eqmap/vocabulary.h) of what
// its task's fifth and sixth numbers are, "" for one it reads and does not use.
struct TaskRow {
  std::string_view tsk;     // the echo line's name
  std::string_view titout;  // the title template, 80 characters: 29 underscores, a blank,
                            // "BLEND(^S^o^N^C)", a blank, the kind's text, blanks to column 80
  Named named;
  std::string_view fields[2];
};
constexpr TaskRow kTaskRows[kTasks] = {
    {"Anoml",
     "_____________________________ BLEND(^S^o^N^C) Anomaly vs 1951-80                ",
     {"anomaly", "", "anomaly: the period's mean minus the base period's"},
     {"base1", "base2"}},
    {"Trend",
     "_____________________________ BLEND(^S^o^N^C) Change xxxx-xxxx                  ",
     {"trend", "", "trend: the change of the least-squares line over the span"},
     {"percent", "latest_start"}},
    {"StDev",
     "_____________________________ BLEND(^S^o^N^C) Stand Deviations                  ",
     {"stdev", "standard deviation", "standard deviation of the period means"},
     {"percent", ""}},
    {"BrkTr",
     "_____________________________ BLEND(^S^o^N^C) Broken Trend                      ",
     {"broken", "broken trend|broken_trend",
      "broken trend: slopes before and after a break (two maps)"},
     {"percent", "break_year"}},
};

// A period: its code is its row's number. per: the 11-character name of the title; ioff: the
// month offset of its first month from January of its year; lseasn: months per period.
struct PeriodRow {
  std::string_view per;
  int ioff, lseasn;
  Named named;
};
constexpr PeriodRow kPeriodRows[kPeriods] = {
    {"____January", 0, 1, {"jan", "january", "January"}},
    {"___February", 1, 1, {"feb", "february", "February"}},
    {"______March", 2, 1, {"mar", "march", "March"}},
    {"______April", 3, 1, {"apr", "april", "April"}},
    {"________May", 4, 1, {"may", "", "May"}},
    {"_______June", 5, 1, {"jun", "june", "June"}},
    {"_______July", 6, 1, {"jul", "july", "July"}},
    {"_____August", 7, 1, {"aug", "august", "August"}},
    {"__September", 8, 1, {"sep", "september", "September"}},
    {"____October", 9, 1, {"oct", "october", "October"}},
    {"___November", 10, 1, {"nov", "november", "November"}},
    {"___December", 11, 1, {"dec", "december", "December"}},
    {"Dec-Jan-Feb", -1, 3, {"djf", "dec-feb", "winter: December to February"}},
    {"Mar-Apr-May", 2, 3, {"mam", "mar-may", "spring: March to May"}},
    {"Jun-Jul-Aug", 5, 3, {"jja", "jun-aug", "summer: June to August"}},
    {"Sep-Oct-Nov", 8, 3, {"son", "sep-nov", "autumn: September to November"}},
    {"_Annual_J-D", 0, 12, {"annual", "jan-dec|annual (jan-dec)", "the year, January to December"}},
    {"_Annual_D-N",
     -1,
     12,
     {"dec-nov", "decnov|annual (dec-nov)", "the year, December to November"}},
    {"_all_months",
     0,
     1,
     {"monthly", "months", "all months as one series of monthly means (not for an anomaly)"}},
    {"all_seasons",
     -1,
     3,
     {"seasonal", "seasons", "all seasons as one series of season means (not for an anomaly)"}},
};

constexpr std::string_view kMnth3[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

constexpr std::string_view kTpol[2] = {"  no polar averaging", " use polar averaging"};

constexpr bool titles_of_80() {
  for (const TaskRow& r : kTaskRows)
    if (r.titout.size() != 80 || r.tsk.size() != 5) return false;
  for (const PeriodRow& r : kPeriodRows)
    if (r.per.size() != 11) return false;
  return true;
}
static_assert(titles_of_80());
static_assert(kTpol[0].size() == 20 && kTpol[1].size() == 20);

}  // namespace

std::string_view tsk(int task) { return kTaskRows[task - 1].tsk; }
std::string_view per(int p) { return kPeriodRows[p - 1].per; }
int ioff(int p) { return kPeriodRows[p - 1].ioff; }
int lseasn(int p) { return kPeriodRows[p - 1].lseasn; }
std::string_view titout(int task) { return kTaskRows[task - 1].titout; }
std::string_view mnth3(int m) { return kMnth3[m - 1]; }
std::string_view tpol(int i) { return kTpol[i - 1]; }
const Named& task_named(int task) { return kTaskRows[task - 1].named; }
std::string_view task_field_name(int task, int k) { return kTaskRows[task - 1].fields[k - 5]; }
const Named& period_named(int p) { return kPeriodRows[p - 1].named; }

}  // namespace eqmap
