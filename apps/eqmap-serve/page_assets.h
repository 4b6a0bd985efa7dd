#pragma once
// The files of the page (apps/eqmap-serve/page/), built into the program.

#include <string_view>
#include <vector>

namespace eqmap::serve {

struct PageAsset {
  std::string_view path;  // "/index.html"
  std::string_view bytes;
};

const std::vector<PageAsset>& page_assets();

}  // namespace eqmap::serve
