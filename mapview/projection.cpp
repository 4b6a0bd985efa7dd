/*
 * Projects longitudes and latitudes through PROJ, and finds a projection by its name. The
 * constructor makes a context and then a transformation inside it, which forward uses for the
 * projector's whole life. A failed setup ends in an output error, an unknown name in a usage error
 * that lists the known ones.
 */
#include "mapview/projection.h"

#include <proj.h>

#include "common/printable.h"
#include "common/stop.h"
#include "eqmap/vocabulary.h"

namespace eqmap::view {

struct Projector::Impl {
  PJ_CONTEXT* ctx = nullptr;
  PJ* pj = nullptr;
};

std::string proj_definition(Projection p) {
  const char* name = p == Projection::kRobinson    ? "robin"
                     : p == Projection::kMollweide ? "moll"
                                                   : "eqc";
  return std::string("+proj=") + name + " +R=1 +lon_0=0 +over";
}

Projector::Projector(Projection p) : impl_(std::make_unique<Impl>()), p_(p) {
  impl_->ctx = proj_context_create();
  if (impl_->ctx) {
    // No search for grids or a database: the definition is complete in itself.
    proj_context_use_proj4_init_rules(impl_->ctx, 1);
    proj_log_level(impl_->ctx, PJ_LOG_NONE);
    impl_->pj = proj_create(impl_->ctx, proj_definition(p).c_str());
  }
  if (!impl_->pj) {
    const int e = impl_->ctx ? proj_context_errno(impl_->ctx) : 0;
    const std::string why = impl_->ctx ? proj_context_errno_string(impl_->ctx, e) : "no context";
    // A constructor that throws gets no destructor call, so the context is released here, after
    // its error text has been copied into why.
    if (impl_->ctx) proj_context_destroy(impl_->ctx);
    impl_->ctx = nullptr;
    output_error("PROJ cannot set up " + proj_definition(p) + ": " + why);
  }
}

Projector::~Projector() {
  // The transformation was created in the context, so it goes first.
  if (impl_->pj) proj_destroy(impl_->pj);
  if (impl_->ctx) proj_context_destroy(impl_->ctx);
}

XY Projector::forward(double lon, double lat) const {
  PJ_COORD c = proj_coord(proj_torad(lon), proj_torad(lat), 0, 0);
  c = proj_trans(impl_->pj, PJ_FWD, c);
  return {c.xy.x, c.xy.y};
}

}  // namespace eqmap::view

namespace eqmap {

Projection projection_of(std::string_view name) {
  if (const Choice* c = choice_named("projection", name)) return static_cast<Projection>(c->code);
  std::string names;
  for (const Choice& c : choices("projection"))
    names += (names.empty() ? "" : ", ") + std::string(c.name);
  const std::string words = "the projection " + quoted_item(name) + " is not one of " + names;
  // The message drops the leading words, which its prefix would repeat, while e.words keeps the
  // full sentence.
  Error e(kUsage, "projection: " + words.substr(std::string_view("the projection ").size()));
  e.field = "projection";
  e.words = words;
  throw e;
}

}  // namespace eqmap
