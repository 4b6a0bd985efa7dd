// eqmap-view: shows the maps of an eqmap map file as text, NetCDF, PNG pictures or CSV.

#include <iostream>

#include "apps/eqmap-view/view.h"
#include "common/outfile.h"

int main(int argc, char** argv) {
  // An interrupted run leaves no temporary file beside its outputs.
  eqmap::remove_temporaries_on_signals();
  return eqmap::view::run_view(argc, argv, std::cout, std::cerr);
}
