// eqmap-serve: the page, its API and the downloads over HTTP (serve/http.h), on the loopback
// address unless --bind says otherwise. The data files are looked at every second and taken
// again when they changed and are whole; what the looks find goes to standard output. SIGINT
// and SIGTERM end the program after the answers being sent.

#include <malloc.h>
#include <signal.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>

#include "apps/eqmap-serve/options.h"
#include "apps/eqmap-serve/page_assets.h"
#include "eqmap/error.h"
#include "serve/http.h"
#include "serve/service.h"

namespace eqmap::serve {
namespace {

std::mutex log_mu;

void log_line(std::ostream& out, const std::string& line) {
  std::lock_guard lock(log_mu);
  out << "eqmap-serve: " << line << std::endl;
}

struct Asset {
  std::string path, type;
  std::shared_ptr<const std::string> bytes;
};

int serve(const ProgramOptions& o) {
  ServeOptions so = o.serve;
  so.log = [](const std::string& line) { log_line(std::cout, line); };
  std::unique_ptr<Service> service;
  try {
    service = std::make_unique<Service>(so);
  } catch (const Error& e) {
    std::cerr << "eqmap-serve: " << e.message << '\n';
    return e.status;
  }
  std::vector<Asset> assets;
  for (const PageAsset& a : page_assets()) {
    const std::string path(a.path);
    const std::string type = path.ends_with(".js")    ? "text/javascript; charset=utf-8"
                             : path.ends_with(".css") ? "text/css; charset=utf-8"
                                                      : "text/html; charset=utf-8";
    assets.push_back({path, type, std::make_shared<const std::string>(a.bytes)});
  }
  HttpOptions ho;
  ho.bind = o.bind;
  ho.port = o.port;
  ho.connections = o.connections;
  ho.timeout = o.timeout;
  ho.min_rate = o.min_rate_kib << 10;
  ho.retry_after = o.serve.retry_after;
  ho.log = [](const std::string& line) { log_line(std::cerr, line); };
  HttpServer server(ho, [&](const HttpRequest& req) {
    if (req.path.starts_with("/api/"))
      return service->get(req.path, req.query, req.params, req.if_none_match, req.gzip);
    for (const Asset& a : assets)
      if (req.path == a.path || (req.path == "/" && a.path == "/index.html")) {
        Reply r;
        r.type = a.type;
        r.shared = a.bytes;
        return r;
      }
    Reply r;
    r.status = 404;
    r.body = "{\"status\":404,\"field\":\"\",\"error\":\"no such page\"}\n";
    return r;
  });
  int port = 0;
  try {
    port = server.listen();
  } catch (const Error& e) {
    std::cerr << "eqmap-serve: " << e.message << '\n';
    return e.status;
  }
  if (!server.loopback())
    std::cerr << "eqmap-serve: --bind " << o.bind
              << ": other machines can reach this server, and it has no TLS and no accounts: "
                 "anyone who reaches the port can use it, and what it sends can be read on the "
                 "way. Put it behind a reverse proxy for TLS and access control (README.md, "
                 "\"eqmap-serve on a network\").\n";
  const bool v6 = o.bind.find(':') != std::string::npos;
  std::cout << "eqmap-serve: serving " << o.serve.data << " at http://"
            << (v6 ? "[" + o.bind + "]" : o.bind) << ":" << port << "/" << std::endl;

  // The data are looked at every second; a signal ends the server.
  std::atomic<bool> running{true};
  std::thread watcher([&] {
    while (running) {
      for (int k = 0; k < 10 && running; ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (running) service->refresh();
    }
  });
  std::thread signals([&] {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGUSR1);
    int sig = 0;
    sigwait(&set, &sig);
    server.stop();
  });
  server.run();
  running = false;
  watcher.join();
  pthread_kill(signals.native_handle(), SIGUSR1);
  signals.join();
  return 0;
}

}  // namespace
}  // namespace eqmap::serve

int main(int argc, char** argv) {
  using namespace eqmap::serve;
  // Signals are taken by one thread (sigwait); every other thread has them blocked.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  signal(SIGPIPE, SIG_IGN);
  // Blocks from 256 KiB up (the answers, the maps, the pictures' surfaces) are mapped and
  // given back when freed, at a fixed threshold: glibc's own threshold grows with each such
  // block freed, after which they are kept in the threads' arenas, and a server under load
  // then holds two or three times the memory its answers take (measured: 830 MiB against 280
  // for 256 clients over the small sample data).
  // And at most 8 arenas for the smaller blocks: each reserves 64 MiB of address space, and a
  // server answering on a hundred threads would otherwise reserve gigabytes it never uses.
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
  mallopt(M_ARENA_MAX, 8);
  ProgramOptions o;
  // A descriptor for each connection, two for each being told 503, and some for the files.
  if (rlimit r; getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur < r.rlim_max) {
    r.rlim_cur = r.rlim_max;
    setrlimit(RLIMIT_NOFILE, &r);
  }
  if (std::string why = parse_options(argc, argv, o); !why.empty()) {
    std::cerr << "eqmap-serve: " << why << "\n(eqmap-serve --help lists the options)\n";
    return eqmap::kUsage;
  }
  if (o.help) {
    std::cout << serve_usage();
    return 0;
  }
  if (o.version) {
    std::cout << "eqmap-serve " << EQMAP_VERSION << '\n';
    return 0;
  }
  return serve(o);
}
