#pragma once
// The HTTP server in front of the service (Boost.Beast on Boost.Asio): HTTP/1.1 with keep-alive
// and pipelining, GET and HEAD, on a few threads that only read and write; the answers are made
// on threads of their own (one per request being answered, at most one per connection).
//
// Limits, each a fixed amount per connection:
// - a request (its request line, headers and body) must arrive whole within `timeout` seconds
//   of the end of the answer before it (of the connection's start, for the first); its head
//   holds at most 16 KiB (a request line longer than 8 KiB: 414) and 100 header fields (431),
//   its body at most 4 KiB (413); a connection that sends nothing more is closed at the same
//   deadline;
// - an answer must be taken whole within `timeout` seconds, plus one for each `min_rate` bytes
//   it holds; a reader slower than that is cut off;
// - `connections` connections are served at once, and the listen backlog is as long; one more
//   is answered 503 with Retry-After (as many as `connections` of them at once, each within a
//   second); beyond those a connection is closed at once;
// - the body of an answer is sent from the bytes the service keeps, never copied; a Range of
//   one byte range is served from them (206), a Range of several is ignored.
// No exception's text is ever sent: a handler that throws is answered 500 with a message of
// the server's own, and the text goes to the log.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "serve/service.h"

namespace eqmap::serve {

struct HttpOptions {
  std::string bind = "127.0.0.1";
  int port = 8080;  // 0: any free port
  int connections = 128;
  int timeout = 10;                   // seconds
  std::size_t min_rate = 256u << 10;  // bytes a second that a reader of a long answer must take
  int retry_after = 2;                // seconds, of a 503
  int io_threads = 2;
  std::function<void(const std::string&)> log;  // what went wrong inside
};

struct HttpRequest {
  std::string path;   // the target before '?', as sent
  std::string query;  // after it, raw
  Params params;      // decoded
  std::string if_none_match;
  bool gzip = false;  // Accept-Encoding takes gzip
};

using HttpHandler = std::function<Reply(const HttpRequest&)>;

class HttpServer {
 public:
  HttpServer(HttpOptions options, HttpHandler handler);
  ~HttpServer();

  // Binds and listens; returns the port. Throws Error (kOutputError) when it cannot.
  int listen();
  // Whether the address listened on is the loopback's, which no other machine reaches.
  bool loopback() const;
  // Serves until stop(): then the requests being answered are finished and run() returns.
  void run();
  // From any thread.
  void stop();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace eqmap::serve
