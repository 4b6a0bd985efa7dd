// eqmap._eqmap: the public API of the map job (include/eqmap/) for Python. The package around
// it (eqmap/__init__.py) builds the settings and the xarray datasets; this module parses the
// requests, makes the maps with the GIL released, imports fields and describes a map set as
// its CF dataset (cf_dataset), with the maps' values as numpy arrays.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "eqmap/cf.h"
#include "eqmap/error.h"
#include "eqmap/import.h"
#include "eqmap/inputs.h"
#include "eqmap/limits.h"
#include "eqmap/make.h"
#include "eqmap/maps.h"
#include "eqmap/request.h"
#include "eqmap/series.h"
#include "eqmap/vocabulary.h"

namespace py = pybind11;

namespace {

using eqmap::kSubboxes;

// numpy's scalar types of the attributes, found once for a description.
struct Scalars {
  py::object int32, float32, float64;
  Scalars() {
    py::module_ np = py::module_::import("numpy");
    int32 = np.attr("int32");
    float32 = np.attr("float32");
    float64 = np.attr("float64");
  }
};

py::object attribute_value(const eqmap::CfValue& v, const Scalars& np) {
  if (const auto* s = std::get_if<std::string>(&v)) return py::str(*s);
  if (const auto* i = std::get_if<int>(&v)) return np.int32(*i);
  if (const auto* f = std::get_if<float>(&v)) return np.float32(*f);
  if (const auto* d = std::get_if<double>(&v)) return np.float64(*d);
  const auto& list = std::get<std::vector<int>>(v);
  // A NetCDF reader gives an attribute of one number as that number, of several as an array.
  if (list.size() == 1) return np.int32(list[0]);
  py::array_t<std::int32_t> a(static_cast<py::ssize_t>(list.size()));
  std::memcpy(a.mutable_data(), list.data(), list.size() * sizeof(std::int32_t));
  return a;
}

py::list attributes(const std::vector<eqmap::CfAttribute>& attrs, const Scalars& np) {
  py::list out;
  for (const eqmap::CfAttribute& a : attrs)
    out.append(py::make_tuple(a.name, attribute_value(a.value, np)));
  return out;
}

std::size_t places(const std::vector<py::ssize_t>& shape) {
  std::size_t n = 1;
  for (py::ssize_t d : shape) n *= static_cast<std::size_t>(d);
  return n;
}

[[noreturn]] void mismatch(const std::string& name, std::size_t got, std::size_t want) {
  throw std::logic_error("eqmap: the CF description of " + name + " holds " + std::to_string(got) +
                         " values for its " + std::to_string(want) + " places");
}

// A variable without values (crs) holds what a NetCDF file holds in a variable never written:
// the library's default fill value of its type.
py::array typed_values(const eqmap::CfVariable& v, const std::vector<py::ssize_t>& shape) {
  const std::size_t n = places(shape);
  if (v.values.empty()) {
    eqmap::CfVariable filled = v;
    filled.values.assign(n, v.type == eqmap::CfType::kInt     ? -2147483647.0
                            : v.type == eqmap::CfType::kFloat ? double{9.9692099683868690e+36f}
                                                              : 9.9692099683868690e+36);
    return typed_values(filled, shape);
  }
  if (v.values.size() != n) mismatch(v.name, v.values.size(), n);
  switch (v.type) {
    case eqmap::CfType::kInt: {
      py::array_t<std::int32_t> a(shape);
      std::int32_t* p = a.mutable_data();
      for (std::size_t k = 0; k < n; ++k) p[k] = static_cast<std::int32_t>(v.values[k]);
      return a;
    }
    case eqmap::CfType::kFloat: {
      py::array_t<float> a(shape);
      float* p = a.mutable_data();
      for (std::size_t k = 0; k < n; ++k) p[k] = static_cast<float>(v.values[k]);
      return a;
    }
    case eqmap::CfType::kDouble:
    default: {
      py::array_t<double> a(shape);
      std::memcpy(a.mutable_data(), v.values.data(), n * sizeof(double));
      return a;
    }
  }
}

// Four floats, and four 32-bit integers, as one register (SSE2 on x86-64, the vector facility
// or pairs of scalars elsewhere).
typedef float V4f __attribute__((vector_size(16)));
typedef std::int32_t V4i __attribute__((vector_size(16)));

// n values from `from` to `to` (which may be `from`), each equal to bad as a NaN: four at a
// time by a mask of the lanes, the float comparison (so -0 equals +0), without a branch.
void mask_copy(float* to, const float* from, std::size_t n, float bad) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const V4f bad4 = {bad, bad, bad, bad};
  const std::int32_t nan_bits = std::bit_cast<std::int32_t>(nan);
  const V4i nan4 = {nan_bits, nan_bits, nan_bits, nan_bits};
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    V4f x;
    std::memcpy(&x, from + i, sizeof x);
    const V4i is_bad = x == bad4;
    const V4i y = (reinterpret_cast<V4i>(x) & ~is_bad) | (nan4 & is_bad);
    std::memcpy(to + i, &y, sizeof y);
  }
  for (; i < n; ++i) to[i] = from[i] == bad ? nan : from[i];
}

// The CF dataset of set: per variable (name, dims, attributes, values, masked), the global
// attributes. A map variable holds its maps' values on the grid (subbox false) or its maps'
// 8000 subbox values along the dimension "subbox" in place of lat and lon (subbox true); with
// mask, each value equal to the maps' missing value is a NaN instead (as xarray's decoding of
// its _FillValue would have it: masked true). The values of a variable of one map move from
// the map into the array, which owns them, and are masked in place (so a set is described
// once); those of a stack of maps are masked as they are copied.
py::dict describe(eqmap::MapSet& set, const eqmap::CfText& text, bool subbox, bool mask) {
  const eqmap::CfDataset cf = eqmap::cf_dataset(eqmap::info_of(set), text);
  const Scalars np;
  py::list variables;
  for (const eqmap::CfVariable& v : cf.variables) {
    std::vector<std::string> dims;
    std::vector<py::ssize_t> shape;
    for (std::size_t d : v.dims) {
      dims.push_back(cf.dimensions[d].name);
      shape.push_back(static_cast<py::ssize_t>(cf.dimensions[d].length));
    }
    py::array values;
    // The maps are masked when their variable says what is missing (as it always does).
    const bool masked =
        mask && !v.maps.empty() &&
        std::any_of(v.attributes.begin(), v.attributes.end(),
                    [](const eqmap::CfAttribute& a) { return a.name == "_FillValue"; });
    if (!v.maps.empty()) {
      const auto n = static_cast<py::ssize_t>(v.maps.size());
      if (subbox) {
        dims = {dims.front(), "subbox"};
        shape = {n, kSubboxes};
      }
      shape.front() = n;
      const std::size_t per = places(shape) / v.maps.size();
      if (v.maps.size() == 1) {
        eqmap::Map& m = set.maps.at(v.maps.front());
        std::vector<float>& from = subbox ? m.subbox : m.values;
        if (from.size() != per) mismatch(v.name, from.size(), per);
        auto* owned = new std::vector<float>(std::move(from));
        py::capsule owner(owned, [](void* p) { delete static_cast<std::vector<float>*>(p); });
        if (masked) mask_copy(owned->data(), owned->data(), per, set.bad);
        values = py::array_t<float>(shape, owned->data(), owner);
      } else {
        py::array_t<float> a(shape);
        float* p = a.mutable_data();
        for (std::size_t k = 0; k < v.maps.size(); ++k) {
          const eqmap::Map& m = set.maps.at(v.maps[k]);
          const std::vector<float>& from = subbox ? m.subbox : m.values;
          if (from.size() != per) mismatch(v.name, from.size(), per);
          if (masked) mask_copy(p + k * per, from.data(), per, set.bad);
          else std::memcpy(p + k * per, from.data(), per * sizeof(float));
        }
        values = std::move(a);
      }
    } else {
      values = typed_values(v, shape);
    }
    variables.append(py::make_tuple(v.name, dims, attributes(v.attributes, np), values, masked));
  }
  py::dict out;
  out["variables"] = variables;
  out["attributes"] = attributes(cf.attributes, np);
  return out;
}

// The edges of the 8000 subboxes, in degrees: south, north, west, east.
py::tuple subbox_edges() {
  py::array_t<double> s(kSubboxes), n(kSubboxes), w(kSubboxes), e(kSubboxes);
  for (int k = 1; k <= kSubboxes; ++k) {
    const eqmap::SubboxEdges b = eqmap::subbox_edges(k);
    s.mutable_data()[k - 1] = b.south;
    n.mutable_data()[k - 1] = b.north;
    w.mutable_data()[k - 1] = b.west;
    e.mutable_data()[k - 1] = b.east;
  }
  return py::make_tuple(s, n, w, e);
}

py::bytes series_bytes(const eqmap::Series& s) { return py::bytes(eqmap::series_bytes(s)); }

}  // namespace

PYBIND11_MODULE(_eqmap, m) {
  m.doc() = "The map job of eqmap (its public API); the package eqmap is the interface to use.";

  // eqmap.Error: a refusal with eqmap's message (str(e)), its exit status, the report lines and
  // warnings the run gave before it, the field of the request it is about (its name in the
  // vocabulary, "" when the fault is not the request's) and what is wrong in words.
  // It is a ValueError too: what it refuses is a value the caller gave (a setting, a file).
  static py::exception<eqmap::Error> error_type(
      m, "Error", py::make_tuple(py::handle(PyExc_RuntimeError), py::handle(PyExc_ValueError)));
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const eqmap::Error& e) {
      std::string text = e.message;
      if (!e.detail.empty()) text += (text.empty() ? "" : "\n") + e.detail;
      py::object exc = py::reinterpret_borrow<py::object>(error_type.ptr())(text);
      exc.attr("status") = e.status;
      exc.attr("message") = e.message;
      exc.attr("detail") = e.detail;
      exc.attr("report") = e.report;
      exc.attr("warnings") = e.warnings;
      exc.attr("field") = e.field;
      exc.attr("words") = e.text();
      PyErr_SetObject(error_type.ptr(), exc.ptr());
    }
  });

  py::class_<eqmap::Series>(m, "Series",
                            "A subbox series held in memory, as the land or ocean file holds it.")
      .def_property_readonly("title", [](const eqmap::Series& s) { return s.header.title; })
      .def_property_readonly("first_year", [](const eqmap::Series& s) { return s.header.info[5]; })
      .def_property_readonly("months", [](const eqmap::Series& s) { return s.header.info[3]; })
      .def_property_readonly("missing", [](const eqmap::Series& s) { return s.header.info[6]; })
      .def("__len__", [](const eqmap::Series& s) { return s.records.size(); })
      .def("to_bytes", &series_bytes, "The bytes of the series file.");

  py::class_<eqmap::Inputs>(m, "Inputs")
      .def_static("open", &eqmap::Inputs::open, py::arg("land"), py::arg("ocean"),
                  py::call_guard<py::gil_scoped_release>())
      .def("check", &eqmap::Inputs::check, py::call_guard<py::gil_scoped_release>(),
           "Refuses, naming it, a file that a run's start-up would refuse.")
      .def_static(
          "from_bytes",
          [](py::bytes land, std::optional<py::bytes> ocean) {
            std::string l = land;
            std::optional<std::string> o;
            if (ocean) o = std::string(*ocean);
            py::gil_scoped_release nogil;
            return eqmap::Inputs::from_bytes(std::move(l), std::move(o));
          },
          py::arg("land"), py::arg("ocean"));

  py::class_<eqmap::Grid>(m, "Grid")
      .def_readonly("IM", &eqmap::Grid::IM)
      .def_readonly("JM", &eqmap::Grid::JM)
      .def_readonly("offset", &eqmap::Grid::offset)
      .def_readonly("dlat", &eqmap::Grid::dlat)
      .def_readonly("polar", &eqmap::Grid::polar);

  py::class_<eqmap::Request>(m, "Request")
      .def_static("parse", &eqmap::Request::parse, py::arg("text"),
                  py::arg("source") = "standard input")
      .def_static(
          "from_fields",
          [](const eqmap::Fields& fields) { return eqmap::Request::from(eqmap::spec_of(fields)); },
          py::arg("fields"),
          "The request of named fields in words (name, text), checked whole before any input "
          "is read.")
      .def_property_readonly("record", &eqmap::Request::record)
      .def_property_readonly("grid", &eqmap::Request::grid)
      .def_property_readonly("series", &eqmap::Request::series)
      .def_property_readonly("report", &eqmap::Request::report)
      .def_property_readonly("warnings", &eqmap::Request::warnings)
      .def_property_readonly("grid_warning", &eqmap::Request::grid_warning);

  py::class_<eqmap::MapSet>(m, "MapSet")
      .def("__len__", [](const eqmap::MapSet& s) { return s.maps.size(); })
      .def_readonly("report", &eqmap::MapSet::report)
      .def_readonly("warnings", &eqmap::MapSet::warnings)
      .def("titles",
           [](const eqmap::MapSet& s) {
             std::vector<std::string> t;
             for (const eqmap::Map& m : s.maps) t.push_back(m.title);
             return t;
           })
      .def(
          "describe",
          [](eqmap::MapSet& s, bool subbox, const std::string& units, const std::string& history,
             const std::string& source, const std::string& standard_name,
             const std::string& long_name, bool mask) {
            eqmap::CfText text;
            text.units = units;
            text.history = history;
            text.source = source;
            text.standard_name = standard_name;
            text.long_name = long_name;
            return describe(s, text, subbox, mask);
          },
          py::arg("subbox"), py::arg("units"), py::arg("history"), py::arg("source"),
          py::arg("standard_name"), py::arg("long_name"), py::arg("mask"));

  m.def(
      "make_maps",
      [](const eqmap::Inputs& inputs, const eqmap::Request& request, int threads) {
        eqmap::MakeOptions o;
        o.threads = threads;
        return eqmap::make_maps(inputs, request, o);
      },
      py::arg("inputs"), py::arg("request"), py::arg("threads"),
      py::call_guard<py::gil_scoped_release>(),
      "Every map of the request on the inputs; the GIL is released while they are made.");

  m.def("subbox_edges", &subbox_edges);

  // The vocabulary of a request: each field's (name, aliases, kind, default, parts), and the
  // names of each list's choices with their aliases.
  m.def("fields", [] {
    static const char* kKinds[] = {"choice", "integer", "real", "flag", "pair", "maps"};
    py::list out;
    for (const eqmap::Field& f : eqmap::request_fields()) {
      std::vector<std::string> aliases(f.aliases.begin(), f.aliases.end());
      std::vector<std::string> parts(f.parts.begin(), f.parts.end());
      out.append(py::make_tuple(std::string(f.name), aliases, kKinds[static_cast<int>(f.kind)],
                                std::string(f.dflt), parts));
    }
    return out;
  });
  m.def(
      "period_code",
      [](const std::string& name) -> std::optional<int> { return eqmap::period_code(name); },
      py::arg("name"));
  m.def(
      "text_fault",
      [](const std::string& field, const std::string& value) {
        return eqmap::text_fault(field, value);
      },
      py::arg("field"), py::arg("value"),
      "What is wrong with a text of the metadata (units, standard_name, long_name), or \"\".");

  py::class_<eqmap::ImportOptions>(m, "ImportOptions")
      .def(py::init<>())
      .def_readwrite("input", &eqmap::ImportOptions::in)
      .def_readwrite("out", &eqmap::ImportOptions::out)
      .def_readwrite("var", &eqmap::ImportOptions::var)
      .def_readwrite("to_celsius", &eqmap::ImportOptions::to_celsius)
      .def_readwrite("mask", &eqmap::ImportOptions::mask)
      .def_readwrite("mask_ocean", &eqmap::ImportOptions::mask_ocean)
      .def_readwrite("mask_var", &eqmap::ImportOptions::mask_var)
      .def_readwrite("min_cover", &eqmap::ImportOptions::min_cover)
      .def_readwrite("distance", &eqmap::ImportOptions::distance)
      .def_readwrite("title_distance", &eqmap::ImportOptions::title_distance)
      .def_readwrite("title", &eqmap::ImportOptions::title)
      .def_readwrite("table_bytes", &eqmap::ImportOptions::table_bytes)
      .def_readwrite("read_bytes", &eqmap::ImportOptions::read_bytes);

  // The importer keeps the GIL: the NetCDF library is not made to be used by several threads at
  // once, and other Python code (xarray) uses it too.
  m.def(
      "import_series",
      [](const eqmap::ImportOptions& o) {
        const eqmap::ImportSummary s = eqmap::import_series(o, nullptr);
        return eqmap::summary_line(o, s);
      },
      py::arg("options"),
      "Writes the series file o.out, as eqmap-import does; returns its summary line.");
  m.def(
      "import_field",
      [](const eqmap::ImportOptions& o) {
        eqmap::NetcdfField field(o);
        return eqmap::import_field(field, o);
      },
      py::arg("options"), "The series of the NetCDF field in memory.");
}
