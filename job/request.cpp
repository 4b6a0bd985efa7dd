#include "job/request.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <istream>
#include <sstream>
#include <tuple>
#include <utility>

#include "common/freeform.h"
#include "common/stop.h"
#include "common/vocab.h"
#include "grid/eantrp.h"
#include "job/lines.h"
#include "job/plan.h"
#include "job/tables.h"
#include "job/words.h"

namespace eqmap {
namespace {

std::string real_text(float v) {
  char b[32];
  const auto r = std::to_chars(b, b + sizeof b, v);
  return std::string(b, r.ptr);
}

// rlnd of a blend: the radius, then the share's decimals, the number a person writes, read as
// eqmap reads it.
float blend_rlnd(int radius, float share) {
  char b[64];
  const auto r = std::to_chars(b, b + sizeof b, share, std::chars_format::fixed);
  std::string_view decimals(b, static_cast<std::size_t>(r.ptr - b));
  const std::size_t dot = decimals.find('.');
  decimals.remove_prefix(dot == std::string_view::npos ? decimals.size() : dot);
  float rlnd = 0;
  parse_real(std::to_string(radius) + std::string(decimals), rlnd);
  return rlnd;
}

// The radius and share of an rlnd of 0 up to kLandOnlyRlnd, one pair for one rlnd: its whole
// km and its decimals as its shortest form has them (250.4: 250 and 0.4).
std::pair<int, float> blend_of(float rlnd) {
  char b[64];
  const auto r = std::to_chars(b, b + sizeof b, rlnd, std::chars_format::fixed);
  const std::string text(b, r.ptr);
  const std::size_t dot = text.find('.');
  const int radius = static_cast<int>(std::trunc(rlnd));
  float share = 0;
  if (dot != std::string::npos) parse_real("0" + text.substr(dot), share);
  // Should the decimals read back otherwise, the exact fraction (its own shortest form does).
  if (blend_rlnd(radius, share) != rlnd) share = rlnd - std::trunc(rlnd);
  return {radius, share};
}

// The settings record and task lines as read, each number in its canonical spelling.
std::string record_as_read(const Settings& s, const TaskLines& lines) {
  const TaskSlot& f = s.first;
  const std::int64_t task = s.series == 1 ? -s.nstep : f.task;
  const std::int64_t year2 = s.series == 1 ? s.iyrlast : f.iyr2;
  std::string r = std::to_string(task) + " " + std::to_string(f.code) + " " +
                  std::to_string(f.iyr1) + " " + std::to_string(year2) + " " +
                  std::to_string(f.iy1b) + " " + std::to_string(f.iy2b) + " " + real_text(s.rlnd) +
                  " " + std::to_string(s.IM) + " " + std::to_string(s.JM) + " " +
                  real_text(s.offset) + " " + real_text(s.ipol == 1 ? -s.dlat : s.dlat) + "\n";
  for (const TaskLine& t : lines) {
    if (t.error || t.end) break;
    for (int k = 0; k < 6; ++k) r += (k ? " " : "") + std::to_string(t.v[k]);
    r += "\n";
  }
  return r;
}

int clamped(std::int64_t v) {
  return static_cast<int>(std::clamp<std::int64_t>(v, INT_MIN, INT_MAX));
}

// The members of a map that a task's fifth and sixth fields are, by their names.
int MapSpec::*member(std::string_view field) {
  if (field == "base1") return &MapSpec::base1;
  if (field == "base2") return &MapSpec::base2;
  if (field == "percent") return &MapSpec::percent;
  if (field == "latest_start") return &MapSpec::latest_start;
  if (field == "break_year") return &MapSpec::break_year;
  return nullptr;  // read and not used
}

}  // namespace

Statistic statistic_of(std::int64_t task) {
  return task >= 1 && task <= kTasks ? static_cast<Statistic>(task) : Statistic::kNone;
}

std::string_view task_field_of(Statistic stat, int k) {
  return stat == Statistic::kNone ? "" : task_field_name(static_cast<int>(stat), k);
}

std::int64_t task_value(const MapSpec& m, int k) {
  const std::string_view field = task_field_of(m.stat, k);
  int MapSpec::*const p = member(field);
  if (!p) return 0;
  // A base start month makes the first base year six digits, year and month.
  if (field == "base1" && m.base_month > 0) return std::int64_t{m.base1} * 100 + m.base_month;
  return m.*p;
}

void set_task_value(MapSpec& m, int k, std::int64_t v) {
  const std::string_view field = task_field_of(m.stat, k);
  int MapSpec::*const p = member(field);
  if (!p) return;
  if (field == "base1" && v > 150000) {  // a six-digit first base year: year and month
    m.base1 = clamped(v / 100);
    m.base_month = clamped(v % 100);
    return;
  }
  m.*p = clamped(v);
}

MapSpec map_of(std::int64_t task, std::int64_t code, std::int64_t year1, std::int64_t year2,
               std::int64_t f5, std::int64_t f6) {
  MapSpec m;
  m.stat = statistic_of(task);
  m.period = clamped(code);
  m.year1 = clamped(year1);
  m.year2 = clamped(year2);
  set_task_value(m, 5, f5);
  set_task_value(m, 6, f6);
  return m;
}

namespace {

RequestSpec spec_as_read(const Settings& s, const TaskLines& lines) {
  RequestSpec rs;
  const TaskSlot& f = s.first;
  rs.map = map_of(f.task, f.code, f.iyr1, s.series == 1 ? s.iyrlast : f.iyr2, f.iy1b, f.iy2b);
  if (s.series == 1) rs.series = clamped(s.nstep);
  if (s.rlnd < 0) {
    rs.surface = Surface::kOcean;
  } else if (s.rlnd >= static_cast<float>(kLandOnlyRlnd)) {
    rs.surface = Surface::kLand;
  } else {
    std::tie(rs.radius, rs.share) = blend_of(s.rlnd);
  }
  rs.grid = GridSpec{s.IM, s.JM, s.offset, s.dlat, s.ipol == 1};
  for (const TaskLine& t : lines) {
    if (t.error || t.end) break;
    rs.further.push_back(map_of(t.v[0], t.v[1], t.v[2], t.v[3], t.v[4], t.v[5]));
  }
  return rs;
}

std::shared_ptr<Request::Impl> read_impl(std::istream& in, const std::string& source) {
  auto r = std::make_shared<Request::Impl>();
  LineStream report([&](std::string_view l) { r->report.emplace_back(l); });
  LineStream warnings([&](std::string_view l) { r->warnings.emplace_back(l); });
  try {
    FreeReader reader(in, source);
    r->settings = read_settings(reader, source, warnings);
    // What the settings alone decide, before any file is read; the run says it again.
    check_grid(r->settings, report);
    // A series takes nothing after its settings record; no run takes more task lines than it
    // has slots, at most one per month of the longest axis.
    if (r->settings.series != 1)
      r->lines = read_task_lines(reader, source, static_cast<std::size_t>(kMaxMonths));
  } catch (Error& e) {
    e.report = r->report;
    e.warnings = r->warnings;
    throw;
  }
  r->record = record_as_read(r->settings, r->lines);
  return r;
}

[[noreturn]] void refuse(About about) {
  throw error_about(kRefused, about.field + ": " + about.words, {}, about);
}

// A map of a typed request with what its statistic does not use as the defaults, checked where
// eqmap does not check it. k: 0 for the first map, N for further map N.
MapSpec normalized(const MapSpec& m, std::size_t k) {
  auto fault = [&](About a) {
    refuse(k > 0 ? in_further_map(static_cast<long>(k), std::move(a)) : std::move(a));
  };
  if (m.stat == Statistic::kNone) {
    std::string names;
    const std::vector<Choice>& stats = choices("stat");
    for (std::size_t i = 0; i < stats.size(); ++i)
      names += (i == 0 ? "" : i + 1 == stats.size() ? " or " : ", ") + std::string(stats[i].name);
    fault({"stat", "a statistic is needed: " + names});
  }
  MapSpec given = m;
  if (task_field_of(m.stat, 5) == "base1") {
    if (given.base_month == 0 && given.base1 > 150000) {  // a six-digit first base year
      given.base_month = given.base1 % 100;
      given.base1 /= 100;
    }
    if (given.base_month < 0 || given.base_month > 99)
      fault({"base_month", base_month_words(given.base_month)});
    if (given.base_month > 0 && !(given.base1 >= 1600 && given.base1 <= 9999))
      fault({"base_month", "a start month needs a first base year of 1600 to 9999, not " +
                               std::to_string(given.base1)});
  }
  // The map of its task's numbers: what its statistic does not use at its default.
  return map_of(static_cast<int>(m.stat), m.period, m.year1, m.year2, task_value(given, 5),
                task_value(given, 6));
}

// The typed request as its record has it: every map normalized, the grid's row height given, the
// surface's numbers those of its kind; what eqmap does not check checked here.
RequestSpec normalized(const RequestSpec& in) {
  RequestSpec s;
  s.map = normalized(in.map, 0);
  if (in.series) {
    if (s.map.stat != Statistic::kAnomaly) refuse({"series", "a series is made of anomalies only"});
    if (*in.series < 0)
      refuse({"series", "a series steps by 0 (each period in turn) or more years, not " +
                            std::to_string(*in.series)});
    if (!in.further.empty()) refuse({"and", "a series takes no further maps"});
    s.series = in.series;
  }
  s.surface = in.surface;
  if (s.surface == Surface::kBlend) {
    if (in.radius < 0 || in.radius > 99999)
      refuse({"radius", "the land radius is a whole number of km from 0 to 99999, not " +
                            std::to_string(in.radius)});
    if (!(in.share >= 0 && in.share < 1))
      refuse({"share", "the ocean's share is a fraction from 0 up to 1 (not 1), not " +
                           real_text(in.share)});
    // So far from land that the ocean is left out whatever the data: the land alone. Else
    // the pair as the record's rlnd has it, so that one rlnd is one typed request.
    const float rlnd = blend_rlnd(in.radius, in.share);
    if (rlnd >= static_cast<float>(kLandOnlyRlnd)) s.surface = Surface::kLand;
    else std::tie(s.radius, s.share) = blend_of(rlnd);
  }
  if (s.surface != Surface::kBlend) s.radius = 0, s.share = 0;
  GridSpec g = in.grid;
  if (!std::isfinite(g.offset))
    refuse({"offset", "the offset is a number, not " + real_text(g.offset)});
  if (g.offset == 0) g.offset = 0;  // -0 is 0
  if (g.dlat) {
    if (!std::isfinite(*g.dlat))
      refuse({"dlat", "the row height dlat is a number, not " + real_text(*g.dlat)});
    if (*g.dlat < 0) g.polar = true, g.dlat = -*g.dlat;
    if (*g.dlat == 0) g.dlat = 0.0f;
  } else {
    // A regular grid, 180/JM (in double, once rounded to single precision).
    if (g.jm < 1) {
      const About a = grid_size_about(g.im >= 1 && g.im <= kMaxIm ? g.im : 1, g.jm);
      throw error_about(kRegridStop, grid_size_line(g.im, g.jm), {}, a);
    }
    g.dlat = static_cast<float>(180.0 / g.jm);
  }
  s.grid = g;
  if (in.further.size() > static_cast<std::size_t>(kMaxMonths))
    refuse({"and", "a request holds at most " + std::to_string(kMaxMonths) + " further maps"});
  for (std::size_t k = 0; k < in.further.size(); ++k)
    s.further.push_back(normalized(in.further[k], k + 1));
  return s;
}

// The six fields of a map's task: its code, period, years and its statistic's two numbers.
std::string task_fields(const MapSpec& m, std::int64_t task) {
  return std::to_string(task) + " " + std::to_string(m.period) + " " + std::to_string(m.year1) +
         " " + std::to_string(m.year2) + " " + std::to_string(task_value(m, 5)) + " " +
         std::to_string(task_value(m, 6));
}

}  // namespace

std::string record_of(const RequestSpec& s) {
  const float rlnd = s.surface == Surface::kLand    ? static_cast<float>(kLandOnlyRlnd)
                     : s.surface == Surface::kOcean ? -1.0f
                                                    : blend_rlnd(s.radius, s.share);
  const std::int64_t task = s.series ? -std::int64_t{*s.series} : static_cast<int>(s.map.stat);
  std::string r = task_fields(s.map, task) + " " + real_text(rlnd) + " " +
                  std::to_string(s.grid.im) + " " + std::to_string(s.grid.jm) + " " +
                  real_text(s.grid.offset) + " " +
                  real_text(s.grid.polar ? -*s.grid.dlat : *s.grid.dlat) + "\n";
  for (const MapSpec& m : s.further) r += task_fields(m, static_cast<int>(m.stat)) + "\n";
  return r;
}

Request Request::read(std::istream& in, const std::string& source) {
  return Request(read_impl(in, source));
}

Request Request::parse(std::string_view text, const std::string& source) {
  std::istringstream in{std::string(text)};
  return read(in, source);
}

Request Request::from(const RequestSpec& asked) {
  RequestSpec s = normalized(asked);
  std::string text = record_of(s);
  std::istringstream in(text);
  std::shared_ptr<Impl> r = read_impl(in, "standard input");
  r->record = std::move(text);
  r->typed = std::move(s);
  Request request(std::move(r));
  request.check();
  return request;
}

void Request::check() const {
  const Settings& s = impl_->settings;
  std::ostream null(nullptr);
  (void)task_list(impl_->lines, null, null, s, unchecked_axis());
  if (!eantrp_sizes_ok(s.IM, s.JM))
    throw error_about(kRegridStop, grid_size_line(s.IM, s.JM), {}, grid_size_about(s.IM, s.JM));
}

RequestSpec Request::spec() const {
  return impl_->typed ? *impl_->typed : spec_as_read(impl_->settings, impl_->lines);
}

const std::string& Request::record() const { return impl_->record; }

Grid Request::grid() const {
  const Settings& s = impl_->settings;
  return Grid{s.IM, s.JM, s.offset, s.dlat, s.ipol == 1};
}

bool Request::series() const { return impl_->settings.series == 1; }
const std::vector<std::string>& Request::report() const { return impl_->report; }
const std::vector<std::string>& Request::warnings() const { return impl_->warnings; }
std::string Request::grid_warning() const { return unusual_grid_warning(impl_->settings); }

}  // namespace eqmap
