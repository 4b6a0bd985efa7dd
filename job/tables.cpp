#include "job/tables.h"

namespace eqmap {
namespace {

constexpr std::string_view kTsk[4] = {"Anoml", "Trend", "StDev", "BrkTr"};

constexpr std::string_view kPer[20] = {"____January", "___February", "______March", "______April",
                                       "________May", "_______June", "_______July", "_____August",
                                       "__September", "____October", "___November", "___December",
                                       "Dec-Jan-Feb", "Mar-Apr-May", "Jun-Jul-Aug", "Sep-Oct-Nov",
                                       "_Annual_J-D", "_Annual_D-N", "_all_months", "all_seasons"};

constexpr int kIoff[20] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, -1, 2, 5, 8, 0, -1, 0, -1};
constexpr int kLseasn[20] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 3, 3, 3, 3, 12, 12, 1, 3};

// 29 underscores, a blank, "BLEND(^S^o^N^C)", a blank, the kind's text, blanks to column 80.
constexpr std::string_view kTitout[4] = {
    "_____________________________ BLEND(^S^o^N^C) Anomaly vs 1951-80                ",
    "_____________________________ BLEND(^S^o^N^C) Change xxxx-xxxx                  ",
    "_____________________________ BLEND(^S^o^N^C) Stand Deviations                  ",
    "_____________________________ BLEND(^S^o^N^C) Broken Trend                      "};

constexpr std::string_view kMnth3[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

constexpr std::string_view kTpol[2] = {"  no polar averaging", " use polar averaging"};

static_assert(kTitout[0].size() == 80 && kTitout[1].size() == 80 && kTitout[2].size() == 80 &&
              kTitout[3].size() == 80);
static_assert(kTpol[0].size() == 20 && kTpol[1].size() == 20);

}  // namespace

std::string_view tsk(int task) { return kTsk[task - 1]; }
std::string_view per(int p) { return kPer[p - 1]; }
int ioff(int p) { return kIoff[p - 1]; }
int lseasn(int p) { return kLseasn[p - 1]; }
std::string_view titout(int task) { return kTitout[task - 1]; }
std::string_view mnth3(int m) { return kMnth3[m - 1]; }
std::string_view tpol(int i) { return kTpol[i - 1]; }

}  // namespace eqmap
