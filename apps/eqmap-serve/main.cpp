// eqmap-serve: the page, its API and the downloads over HTTP (cpp-httplib), on the loopback
// address unless --bind says otherwise. The connections are served by a bounded pool; those
// beyond its queue are answered 503 at once by a thread of their own. SIGINT and SIGTERM end
// the program after the requests being served.

#include <httplib.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <iostream>
#include <thread>

#include "apps/eqmap-serve/options.h"
#include "apps/eqmap-serve/page_assets.h"
#include "eqmap/error.h"
#include "serve/service.h"

namespace eqmap::serve {
namespace {

thread_local bool t_shed = false;  // the connection is one too many: answer 503

// n threads serve the connections, at most `room` more wait; the others go to one thread that
// only says that the server is busy.
class BoundedPool final : public httplib::TaskQueue {
 public:
  BoundedPool(int n, std::size_t room) : room_(room) {
    for (int k = 0; k < n; ++k) threads_.emplace_back([this] { work(jobs_, false); });
    threads_.emplace_back([this] { work(shed_, true); });
  }
  void enqueue(std::function<void()> fn) override {
    {
      std::lock_guard lock(mu_);
      (jobs_.size() < room_ ? jobs_ : shed_).push_back(std::move(fn));
    }
    cv_.notify_all();
  }
  void shutdown() override {
    {
      std::lock_guard lock(mu_);
      done_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_) t.join();
  }

 private:
  void work(std::deque<std::function<void()>>& q, bool shed) {
    t_shed = shed;
    for (;;) {
      std::function<void()> fn;
      {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [&] { return done_ || !q.empty(); });
        if (q.empty()) return;
        fn = std::move(q.front());
        q.pop_front();
      }
      fn();
    }
  }
  std::size_t room_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_, shed_;
  bool done_ = false;
  std::vector<std::thread> threads_;
};

void send(const Reply& r, httplib::Response& res) {
  res.status = r.status;
  for (const auto& [k, v] : r.headers) res.set_header(k, v);
  if (r.status != 304) res.set_content(r.body, r.type);
}

int serve(const ProgramOptions& o) {
  std::unique_ptr<Service> service;
  try {
    service = std::make_unique<Service>(o.serve);
  } catch (const Error& e) {
    std::cerr << "eqmap-serve: " << e.message << '\n';
    return e.status;
  }
  httplib::Server svr;
  const int connections = o.connections;
  svr.new_task_queue = [connections] {
    return new BoundedPool(connections, static_cast<std::size_t>(connections) * 4);
  };
  svr.set_read_timeout(o.timeout, 0);
  svr.set_write_timeout(o.timeout, 0);
  svr.set_keep_alive_timeout(5);
  svr.set_keep_alive_max_count(100);
  svr.set_payload_max_length(4096);
  svr.set_pre_routing_handler([&](const httplib::Request&, httplib::Response& res) {
    if (!t_shed) return httplib::Server::HandlerResponse::Unhandled;
    Reply r;
    r.status = 503;
    r.body = "{\"status\":503,\"field\":\"\",\"error\":\"too many connections; try again\"}\n";
    r.headers.emplace_back("Retry-After", std::to_string(o.serve.retry_after));
    r.headers.emplace_back("Connection", "close");
    send(r, res);
    return httplib::Server::HandlerResponse::Handled;
  });
  for (const PageAsset& a : page_assets()) {
    const std::string path(a.path);
    const std::string type = path.ends_with(".js")    ? "text/javascript; charset=utf-8"
                             : path.ends_with(".css") ? "text/css; charset=utf-8"
                                                      : "text/html; charset=utf-8";
    auto handler = [a, type](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(a.bytes), type);
    };
    svr.Get(path, handler);
    if (path == "/index.html") svr.Get("/", handler);
  }
  svr.Get(R"(/api/.*)", [&](const httplib::Request& req, httplib::Response& res) {
    const std::size_t q = req.target.find('?');
    const std::string raw = q == std::string::npos ? "" : req.target.substr(q + 1);
    Params params(req.params.begin(), req.params.end());
    send(service->get(req.path, raw, params, req.get_header_value("If-None-Match")), res);
  });

  int port = o.port;
  if (port == 0) {
    port = svr.bind_to_any_port(o.bind);
    if (port < 0) port = 0;
  } else if (!svr.bind_to_port(o.bind, port)) {
    port = 0;
  }
  if (port == 0) {
    std::cerr << "eqmap-serve: cannot listen on " << o.bind << " port " << o.port << '\n';
    return kOutputError;
  }
  const bool v6 = o.bind.find(':') != std::string::npos;
  std::cout << "eqmap-serve: serving " << o.serve.data << " at http://"
            << (v6 ? "[" + o.bind + "]" : o.bind) << ":" << port << "/" << std::endl;

  // The data are looked at every second, and read again once they have changed and stand
  // still; a signal ends the server.
  std::atomic<bool> running{true};
  std::thread watcher([&] {
    while (running) {
      for (int k = 0; k < 10 && running; ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (running && service->refresh())
        std::cout << "eqmap-serve: the data changed and were read again" << std::endl;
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
    svr.stop();
  });
  svr.listen_after_bind();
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
  ProgramOptions o;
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
