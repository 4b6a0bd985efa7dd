#pragma once
// What a map is, in words and units: the unit of its numbers, a readable title, the label of
// its colour bar, the CF cell methods and time span that describe it, and the README's words
// for its statistic. Everything here follows from the decoded task (mapview/mapset.h) and
// the series' unit (--units, K by default).
//
// Units per statistic: an anomaly, a trend (the change over the span) and a standard deviation
// are in the series' unit U; the two maps of a broken trend hold slopes per period: U/year for
// a period stepped by years, U/month for every month in turn (type 19) and U/(3 month) for
// every season in turn (type 20), written as UDUNITS-2 strings (U in parentheses when it is
// more than one symbol: "(kg m-2)/year").

#include <cstdint>
#include <string>
#include <vector>

#include "mapview/mapset.h"

namespace eqmap::view {

// Which data the maps were made from, as the label in columns 31-35 of a record title says:
// "BLEND" land and ocean, "Tsurf" the land alone (the ocean ignored), " Tocn" the ocean alone.
enum class DataUsed { kLandAndOcean, kLandOnly, kOceanOnly };
DataUsed data_used(const std::string& title80);

// The unit of map m's numbers for a series in unit `units`.
std::string map_units(const MapInfo& m, const std::string& units);
// U per period: "K/year", "(kg m-2)/(3 month)".
std::string unit_per(const std::string& units, const char* period);

// The months of one period in words: "January", "Dec-Feb", "Annual (Jan-Dec)", "Jul-Nov",
// "Monthly" (type 19), "Seasonal" (type 20).
std::string period_name(const MapInfo& m);

// The readable title of a map, for example
//   "Annual (Jan-Dec) 1990-2010 anomaly vs 1951-1980, land and ocean",
//   "Dec-Feb 1950-2010 change (linear trend), land only",
//   "January 1951-1980 standard deviation, ocean only",
//   "Annual (Jan-Dec) 1976-2010 slope (broken trend, break after 1975), land and ocean".
std::string readable_title(const MapInfo& m, DataUsed d);

// A record title for a person, when the task is not known: underscores as blanks, runs of
// blanks as one, and without the unit code "(^S^o^N^C)" (which means degrees Celsius).
std::string cleaned_record_title(const std::string& title80);

// The colour bar's label: the quantity (--quantity, "Temperature" by default) and what the
// map holds, with its unit: "Temperature anomaly (K)", "Temperature slope (K/year)".
std::string bar_label(const MapInfo& m, const std::string& quantity, const std::string& unit);

// The README's words for what the number is (a CF comment).
std::string statistic_comment(const MapInfo& m);
// The same words for the maps of a stack (one statistic, period length, base years, percentage
// and break year), true of each: the years, and an anomaly's base period, named when the maps
// share them, else each map's own (its time bounds, and its period in the base years).
std::string statistic_comment(const std::vector<const MapInfo*>& maps);

// The time the map covers: month indices (12·year + month - 1) of the first month of its first
// period and of the month after its last period, and its number of periods.
struct MapSpan {
  std::int64_t start = 0, end = 0;
  std::int64_t periods = 0;
};
MapSpan map_span(const MapInfo& m);
// The base period of an anomaly, the same way.
MapSpan base_span(const MapInfo& m);

// The time of a map on its axis, in days from 1970-01-01 (proleptic Gregorian), and whether it
// was moved: the middle of its span, or, where that falls between two of its periods (an even
// number of periods shorter than their step, as the Januaries of 1951-1980, whose middle is in
// July 1965), the middle of the later of its two middle periods, so that the time lies in the
// map's own months (January 1966).
struct MapTime {
  double days = 0;
  bool moved = false;
};
MapTime map_time(const MapInfo& m);

// How CF describes a map along time. climatological: the map is a statistic over years of one
// period within each year, so its time coordinate has climatology bounds (from the start of
// the first period to the end of the last) and its cell methods say "within years" and "over
// years"; otherwise the time coordinate has ordinary bounds spanning the map's years. The time
// methods name the map variable's time dimension, time (the first stack's) by default.
struct CellMethods {
  std::string text;
  bool climatological = false;
};
CellMethods cell_methods(const MapInfo& m, const std::string& time = "time");

// "1990-07" for month index m.
std::string month_text(std::int64_t m);
// "1990-07-01" for month index m.
std::string date_text(std::int64_t m);

}  // namespace eqmap::view
