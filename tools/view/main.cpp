// eqmap-view: shows the maps of an eqmap map file as text, NetCDF, PNG pictures or CSV.

#include <iostream>

#include "tools/view/view.h"

int main(int argc, char** argv) { return eqmap::view::run_view(argc, argv, std::cout, std::cerr); }
