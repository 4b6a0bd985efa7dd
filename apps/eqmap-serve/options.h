#pragma once
// The command line of eqmap-serve.

#include <cstddef>
#include <string>

#include "serve/service.h"

namespace eqmap::serve {

struct ProgramOptions {
  ServeOptions serve;
  std::string bind = "127.0.0.1";
  int port = 8080;                 // 0: any free port (the address line says which)
  int connections = 128;           // connections served at once; more wait
  int timeout = 10;                // seconds a client may take to send its request or take a reply
  std::size_t min_rate_kib = 256;  // KiB a second a reader of a long reply must take
  bool help = false;
  bool version = false;
};

// Parses argv into o; returns "" or what is wrong ("--port x: not a port 0 to 65535").
std::string parse_options(int argc, const char* const* argv, ProgramOptions& o);

std::string serve_usage();

}  // namespace eqmap::serve
