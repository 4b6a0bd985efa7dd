/*
 * Turns the command line into a ProgramOptions and gives the --help text. parse_options walks the
 * words from left to right: --help, -h and --version stand alone, and every other option takes the
 * word after it as its value, with number checking those that are numeric. The first mistake ends
 * the walk with a message, an empty string means success, and what was stored before the mistake
 * stays in o.
 */
#include "apps/eqmap-serve/options.h"

#include <charconv>
#include <string>
#include <string_view>
#include <thread>

namespace eqmap::serve {
namespace {

// The whole text must be one number: "80x" stops from_chars at the x, short of the end, and is
// refused, as are an empty string and a leading plus or space. v is written only on success, so a
// refused value leaves the default in place.
template <class T>
bool number(std::string_view s, T lo, T hi, T& v) {
  T x{};
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), x);
  if (ec != std::errc() || end != s.data() + s.size() || x < lo || x > hi) return false;
  v = x;
  return true;
}

}  // namespace

std::string serve_usage() {
  return std::string(
             "usage: eqmap-serve [--data DIR] [--bind ADDR] [--port N] [options]\n"
             "Serves the map maker's page and its API over the TS_DATA and SST_DATA of DIR.\n"
             "  --data DIR         the series files' directory (default demo)\n"
             "  --bind ADDR        the address to listen on (default 127.0.0.1, the loopback)\n"
             "  --port N           the port (default 8080; 0: any free port)\n"
             "  --cache-mib N      the cache of maps and downloads, in MiB (default 256)\n"
             "  --workers N        requests making maps at once (default: the cores / 2, 1 to 64)\n"
             "  --queue N          requests waiting for a worker before 503 (default 16)\n"
             "  --threads N        threads of one map's making (default 1)\n"
             "  --max-boxes N      boxes of one map, IM x JM (default ") +
         std::to_string(kMaxIm * kMaxJm) + ": " + std::to_string(kMaxIm) + " x " +
         std::to_string(kMaxJm) +
         ")\n"
         "  --max-maps N       maps of one request (default 200)\n"
         "  --max-work N       maps x boxes of one request (default 12960000)\n"
         "  --connections N    connections served at once, the listen backlog; one more is\n"
         "                     answered 503 (default 128)\n"
         "  --timeout S        seconds a client has to send a whole request, and to take a whole\n"
         "                     answer, plus a second for each --min-rate of it (default 10)\n"
         "  --min-rate KIB     KiB a second a client must take of a long answer (default 256)\n"
         "  --stale S          seconds the data are answered after a data file was deleted or\n"
         "                     became unreadable; then 503 (default 300)\n"
         "  -h, --help         this text\n"
         "  --version          the version\n";
}

std::string parse_options(int argc, const char* const* argv, ProgramOptions& o) {
  // hardware_concurrency may give 0 when the count is unknown, and one core halves to 0; both
  // become 1 worker. Set before the loop, so that --workers replaces it.
  o.serve.workers = static_cast<int>(std::max(1u, std::thread::hardware_concurrency() / 2));
  if (o.serve.workers > 64) o.serve.workers = 64;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--help" || a == "-h") {
      // The walk goes on, so a mistake after --help is still returned as an error.
      o.help = true;
      continue;
    }
    if (a == "--version") {
      o.version = true;
      continue;
    }
    // Asked before the name is looked up, so a last word without a value gets this message whether
    // or not the option exists.
    if (i + 1 >= argc) return std::string(a) + ": unknown option, or its value is missing";
    const std::string v = argv[++i];
    const std::string at = std::string(a) + " " + v + ": ";
    bool ok = true;
    // The comma stores the text first and judges it after. The std::size_t calls name their type
    // because the int literals among the bounds would otherwise make its deduction ambiguous.
    if (a == "--data") o.serve.data = v, ok = !v.empty();
    else if (a == "--bind") o.bind = v, ok = !v.empty();
    else if (a == "--port") ok = number(v, 0, 65535, o.port);
    else if (a == "--cache-mib")
      ok = number<std::size_t>(v, 0, std::size_t{1} << 20, o.serve.cache_mib);
    else if (a == "--workers") ok = number(v, 1, 64, o.serve.workers);
    else if (a == "--queue") ok = number(v, 0, 100000, o.serve.queue);
    else if (a == "--threads") ok = number(v, 1, 1024, o.serve.threads);
    else if (a == "--max-boxes")
      ok = number<std::size_t>(v, 1, std::size_t{kMaxIm} * kMaxJm, o.serve.limits.max_boxes);
    else if (a == "--max-maps")
      ok = number<std::size_t>(v, 1, std::size_t{kMaxMonths}, o.serve.limits.max_maps);
    else if (a == "--max-work")
      ok = number<std::size_t>(v, 1, std::size_t{1} << 40, o.serve.limits.max_work);
    else if (a == "--connections") ok = number(v, 1, 4096, o.connections);
    else if (a == "--timeout") ok = number(v, 1, 3600, o.timeout);
    else if (a == "--min-rate")
      ok = number<std::size_t>(v, 1, std::size_t{1} << 30, o.min_rate_kib);
    else if (a == "--stale") ok = number(v, 0, 86400 * 365, o.serve.stale_after);
    else return std::string(a) + ": unknown option";
    if (!ok) return at + "not a value it takes";
  }
  return "";
}

}  // namespace eqmap::serve
