#include "serve/http.h"

#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "eqmap/error.h"
#include "serve/gzip.h"
#include "serve/json.h"
#include "serve/query.h"

namespace eqmap::serve {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

constexpr std::size_t kHeadLimit = 16 * 1024;  // request line and header fields
constexpr std::size_t kLineLimit = 8 * 1024;   // the request line alone
constexpr std::size_t kMaxFields = 100;
constexpr std::size_t kBodyLimit = 4 * 1024;
constexpr std::size_t kReadBuffer = kHeadLimit + kBodyLimit + 4 * 1024;

// The threads that make the answers: as many as requests wait for one, up to a bound (the
// connections, each of which has at most one request being answered), started when needed.
class AnswerPool {
 public:
  explicit AnswerPool(std::size_t most) : most_(most) {}
  ~AnswerPool() { stop(); }
  // Whether fn was taken. When the system starts no thread more (a limit of the address space
  // or of the processes), fn waits for one of the threads running; with none, it is not taken.
  bool post(std::function<void()> fn) {
    std::lock_guard lock(mu_);
    q_.push_back(std::move(fn));
    if (q_.size() > idle_ && threads_.size() < most_) {
      try {
        threads_.emplace_back([this] { work(); });
        return true;
      } catch (const std::exception&) {
        if (threads_.empty()) {
          q_.pop_back();
          return false;
        }
      }
    }
    cv_.notify_one();
    return true;
  }
  void stop() {
    {
      std::lock_guard lock(mu_);
      done_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_) t.join();
    threads_.clear();
  }

 private:
  void work() {
    std::unique_lock lock(mu_);
    for (;;) {
      ++idle_;
      cv_.wait(lock, [&] { return done_ || !q_.empty(); });
      --idle_;
      if (q_.empty()) return;
      std::function<void()> fn = std::move(q_.front());
      q_.pop_front();
      lock.unlock();
      fn();
      lock.lock();
    }
  }
  const std::size_t most_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> q_;
  std::size_t idle_ = 0;
  bool done_ = false;
  std::vector<std::thread> threads_;
};

Reply refusal(int status, const std::string& message) {
  Reply r;
  r.status = status;
  r.body = "{\"status\":" + std::to_string(status) +
           ",\"field\":\"\",\"error\":" + json_string(message) + "}\n";
  return r;
}

class Session;

}  // namespace

struct HttpServer::Impl {
  Impl(HttpOptions o, HttpHandler h)
      : options(std::move(o)),
        handler(std::move(h)),
        acceptor(ioc),
        answers(static_cast<std::size_t>(options.connections)) {}

  void accept();
  void look_until_closed();
  void log(const std::string& line) {
    if (options.log) options.log(line);
  }

  // In this order: what a connection uses when it ends outlives the io context, whose end
  // ends the connections still in it.
  HttpOptions options;
  HttpHandler handler;
  std::atomic<int> served{0}, shed{0};  // connections open: served, and being told 503
  std::atomic<bool> stopping{false};
  bool loopback = true;  // the address bound is the loopback's
  std::mutex sessions_mu;
  std::set<Session*> sessions;  // every open connection, for a stop
  net::io_context ioc;
  tcp::acceptor acceptor;
  AnswerPool answers;
  std::optional<net::steady_timer> ending;  // after a stop: looks until every one is closed
};

namespace {

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket s, HttpServer::Impl& srv, bool shed)
      : stream_(std::move(s)), buffer_(kReadBuffer), srv_(srv), shed_(shed) {
    (shed_ ? srv_.shed : srv_.served)++;
  }
  ~Session() {
    {
      std::lock_guard lock(srv_.sessions_mu);
      srv_.sessions.erase(this);
    }
    (shed_ ? srv_.shed : srv_.served)--;
  }

  void start() {
    beast::error_code ec;
    stream_.socket().set_option(tcp::no_delay(true), ec);
    {
      std::lock_guard lock(srv_.sessions_mu);
      srv_.sessions.insert(this);
    }
    if (shed_) return busy();  // told at once, whatever it asks
    read();
  }

  // At a stop: a connection waiting for a request is closed; one being answered finishes.
  void close_if_idle() {
    net::post(stream_.get_executor(), [self = shared_from_this()] {
      if (self->reading_) self->stream_.socket().close();
    });
  }

 private:
  void read() {
    if (srv_.stopping) return close();
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(kHeadLimit));
    parser_->body_limit(kBodyLimit);
    reading_ = true;
    stream_.expires_after(std::chrono::seconds(shed_ ? 1 : srv_.options.timeout));
    http::async_read(stream_, buffer_, *parser_,
                     beast::bind_front_handler(&Session::on_read, shared_from_this()));
  }

  void on_read(beast::error_code ec, std::size_t) {
    reading_ = false;
    if (ec == http::error::end_of_stream || ec == beast::error::timeout ||
        ec == net::error::operation_aborted || ec == net::error::connection_reset ||
        ec == net::error::eof)
      return close();
    if (ec == http::error::header_limit || ec == http::error::buffer_overflow) {
      // A request line of more than its limit is 414 (the parser has not read it whole);
      // otherwise the header fields are too long.
      if (parser_->get().target().empty())
        return refuse(414,
                      "the request line is longer than " + std::to_string(kLineLimit) + " bytes");
      return refuse(431, "the request's header fields are longer than " +
                             std::to_string(kHeadLimit) + " bytes");
    }
    if (ec == http::error::body_limit)
      return refuse(413,
                    "the request's body is longer than " + std::to_string(kBodyLimit) + " bytes");
    if (ec) {
      if (ec.category() == http::make_error_code(http::error::bad_target).category())
        return refuse(400, "the request is not HTTP/1.1: " + ec.message());
      return close();
    }
    const auto& req = parser_->get();
    std::size_t fields = 0;
    for (auto it = req.begin(); it != req.end(); ++it) ++fields;
    if (fields > kMaxFields)
      return refuse(431, "the request has " + std::to_string(fields) +
                             " header fields, more than " + std::to_string(kMaxFields));
    if (req.target().size() > kLineLimit)
      return refuse(414,
                    "the request line is longer than " + std::to_string(kLineLimit) + " bytes");
    version_ = req.version();
    keep_alive_ = req.keep_alive();
    head_ = req.method() == http::verb::head;
    if (req.method() != http::verb::get && !head_) {
      Reply r = refusal(405, "the server answers GET and HEAD only");
      r.headers.emplace_back("Allow", "GET, HEAD");
      return write(std::move(r));
    }
    HttpRequest hr;
    const std::string_view target(req.target().data(), req.target().size());
    const std::size_t q = target.find('?');
    hr.path = std::string(target.substr(0, q));
    if (q != std::string_view::npos) hr.query = std::string(target.substr(q + 1));
    hr.params = decode_query(hr.query);
    if (auto it = req.find(http::field::if_none_match); it != req.end())
      hr.if_none_match = std::string(it->value());
    if (auto it = req.find(http::field::accept_encoding); it != req.end())
      hr.gzip = accepts_gzip(std::string_view(it->value().data(), it->value().size()));
    range_.clear();
    if_range_.clear();
    if (auto it = req.find(http::field::range); it != req.end()) range_ = std::string(it->value());
    if (auto it = req.find(http::field::if_range); it != req.end())
      if_range_ = std::string(it->value());
    // The answer is made on a thread of its own; the connection reads nothing meanwhile.
    const bool taken = srv_.answers.post([self = shared_from_this(), hr = std::move(hr)]() mutable {
      Reply r;
      try {
        r = self->srv_.handler(hr);
      } catch (const std::exception& e) {
        self->srv_.log(std::string("an answer failed: ") + e.what());
        r = refusal(500, "the server failed to make the answer");
      } catch (...) {
        self->srv_.log("an answer failed");
        r = refusal(500, "the server failed to make the answer");
      }
      net::post(self->stream_.get_executor(),
                [self, r = std::move(r)]() mutable { self->write(std::move(r)); });
    });
    if (!taken) {
      srv_.log("cannot start a thread to answer a request");
      Reply r = refusal(503, "the server cannot take the request now; try again");
      r.headers.emplace_back("Retry-After", std::to_string(srv_.options.retry_after));
      write(std::move(r));
    }
  }

  // An answer that ends the connection.
  void refuse(int status, const std::string& message) {
    keep_alive_ = false;
    write(refusal(status, message));
  }

  // 503 to a connection beyond the limit, whatever it asked.
  void busy() {
    keep_alive_ = false;
    Reply r = refusal(503, "too many connections; try again");
    r.headers.emplace_back("Retry-After", std::to_string(srv_.options.retry_after));
    write(std::move(r));
  }

  void write(Reply r) {
    keep_ = r.shared ? r.shared : std::make_shared<const std::string>(std::move(r.body));
    std::string_view body(*keep_);
    res_.emplace();
    auto& res = *res_;
    res.version(version_);
    res.result(static_cast<unsigned>(r.status));
    res.set(http::field::content_type, r.type);
    std::string etag;
    for (const auto& [k, v] : r.headers) {
      res.set(k, v);
      if (k == "ETag") etag = v;
    }
    // One range of an answer of the cache, unless If-Range names another version of it.
    if (r.status == 200 && r.shared) {
      res.set(http::field::accept_ranges, "bytes");
      if (!range_.empty() && (if_range_.empty() || if_range_ == etag)) {
        const ByteRange br = byte_range(range_, body.size());
        if (br.kind == ByteRange::kPart) {
          res.result(http::status::partial_content);
          res.set(http::field::content_range, "bytes " + std::to_string(br.first) + "-" +
                                                  std::to_string(br.last) + "/" +
                                                  std::to_string(body.size()));
          body = body.substr(br.first, br.last - br.first + 1);
        } else if (br.kind == ByteRange::kUnsatisfiable) {
          res.result(http::status::range_not_satisfiable);
          res.set(http::field::content_range, "bytes */" + std::to_string(body.size()));
          body = {};
        }
      }
    }
    const bool keep = keep_alive_ && !srv_.stopping && !shed_;
    res.keep_alive(keep);
    if (r.status != 304) res.content_length(body.size());
    if (head_ || r.status == 304) body = {};
    res.body() = http::span_body<const char>::value_type(body.data(), body.size());
    // Until the answer is written whole, a close (at the deadline) discards what the kernel
    // still holds of it: a reader too slow is cut off, not fed from the socket's buffers.
    beast::error_code ec;
    stream_.socket().set_option(net::socket_base::linger(true, 0), ec);
    const auto extra = std::chrono::seconds(body.size() / srv_.options.min_rate);
    stream_.expires_after(std::chrono::seconds(shed_ ? 1 : srv_.options.timeout) + extra);
    http::async_write(stream_, res,
                      beast::bind_front_handler(&Session::on_write, shared_from_this(), keep));
  }

  void on_write(bool keep, beast::error_code ec, std::size_t) {
    res_.reset();
    keep_.reset();
    if (ec) return close();
    stream_.socket().set_option(net::socket_base::linger(false, 0), ec);
    if (!keep) return linger();
    read();
  }

  // The answer sent, the connection is closed gracefully: no more is sent, what the client
  // still sends is read and dropped for up to a second, so that a close does not reset the
  // connection before the client has read the answer.
  void linger() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    stream_.expires_after(std::chrono::seconds(1));
    drain();
  }
  void drain() {
    stream_.async_read_some(net::buffer(scratch_),
                            [self = shared_from_this()](beast::error_code ec, std::size_t) {
                              if (ec) return self->close();
                              self->drain();
                            });
  }

  void close() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
    stream_.close();
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  HttpServer::Impl& srv_;
  const bool shed_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::optional<http::response<http::span_body<const char>>> res_;
  std::shared_ptr<const std::string> keep_;  // the bytes res_ points into
  std::array<char, 4096> scratch_;
  unsigned version_ = 11;
  bool keep_alive_ = true, head_ = false;
  std::atomic<bool> reading_{false};
  std::string range_, if_range_;
};

}  // namespace

void HttpServer::Impl::accept() {
  acceptor.async_accept(net::make_strand(ioc), [this](beast::error_code ec, tcp::socket s) {
    if (ec == net::error::operation_aborted || !acceptor.is_open()) return;
    if (!ec) {
      const int limit = options.connections;
      if (stopping) {
        beast::error_code ignored;
        s.close(ignored);
      } else if (served < limit) {
        std::make_shared<Session>(std::move(s), *this, false)->start();
      } else if (shed < limit) {
        std::make_shared<Session>(std::move(s), *this, true)->start();
      } else {
        beast::error_code ignored;
        s.close(ignored);  // far beyond the limit: closed at once
      }
    } else if (ec == net::error::no_descriptors) {
      log("cannot accept a connection: " + ec.message());
      // Out of file descriptors: wait a little rather than spin.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    accept();
  });
}

HttpServer::HttpServer(HttpOptions options, HttpHandler handler)
    : impl_(std::make_unique<Impl>(std::move(options), std::move(handler))) {}

HttpServer::~HttpServer() { impl_->answers.stop(); }

int HttpServer::listen() {
  Impl& m = *impl_;
  beast::error_code ec;
  tcp::endpoint ep;
  if (const auto address = net::ip::make_address(m.options.bind, ec); !ec) {
    ep = tcp::endpoint(address, static_cast<unsigned short>(m.options.port));
  } else {  // a name ("localhost"): its first address
    tcp::resolver resolver(m.ioc);
    const auto found = resolver.resolve(m.options.bind, std::to_string(m.options.port), ec);
    if (ec || found.empty())
      throw Error(kUsage, "--bind " + m.options.bind + ": not an address: " + ec.message());
    ep = found.begin()->endpoint();
  }
  m.loopback = ep.address().is_loopback();
  auto fail = [&](const std::string& what) {
    throw Error(kOutputError, "cannot listen on " + m.options.bind + " port " +
                                  std::to_string(m.options.port) + ": " + what + ": " +
                                  ec.message());
  };
  m.acceptor.open(ep.protocol(), ec);
  if (ec) fail("socket");
  m.acceptor.set_option(net::socket_base::reuse_address(true), ec);
  m.acceptor.bind(ep, ec);
  if (ec) fail("bind");
  m.acceptor.listen(m.options.connections, ec);
  if (ec) fail("listen");
  return m.acceptor.local_endpoint().port();
}

bool HttpServer::loopback() const { return impl_->loopback; }

void HttpServer::run() {
  Impl& m = *impl_;
  m.accept();
  std::vector<std::thread> io;
  for (int k = 1; k < m.options.io_threads; ++k) io.emplace_back([&] { m.ioc.run(); });
  m.ioc.run();
  for (auto& t : io) t.join();
  m.answers.stop();
}

void HttpServer::stop() {
  Impl& m = *impl_;
  net::post(m.ioc, [&m] {
    m.stopping = true;
    beast::error_code ec;
    m.acceptor.close(ec);
    std::vector<std::shared_ptr<Session>> open;
    {
      std::lock_guard lock(m.sessions_mu);
      for (Session* s : m.sessions)
        if (auto p = s->weak_from_this().lock()) open.push_back(std::move(p));
    }
    for (auto& s : open) s->close_if_idle();
    // The io threads end once every connection is closed: the answers being sent are
    // finished first, within their deadlines.
    m.ending.emplace(m.ioc);
    m.look_until_closed();
  });
}

void HttpServer::Impl::look_until_closed() {
  if (served + shed == 0) return ioc.stop();
  ending->expires_after(std::chrono::milliseconds(20));
  ending->async_wait([this](beast::error_code) { look_until_closed(); });
}

}  // namespace eqmap::serve
