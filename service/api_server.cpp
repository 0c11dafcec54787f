#include "api_server.h"

#include <fcntl.h>
#include <sys/socket.h>

#include <cerrno>
#include <system_error>

#include <httplib.h>

#include "http_error.h"
#include "request_guard.h"
#include "utf8_text.h"

namespace kaldri {
namespace {

constexpr const char* HEALTH_PATH = "/health";
constexpr const char* JOB_PATH = "/api/download-and-upload";
constexpr std::size_t CONNECTION_THREADS = 16;
constexpr std::size_t MAX_EXCEPTION_DETAIL_CHARS = 200;

using Json = nlohmann::ordered_json;

// Texts from outside (an error's message, say) may hold invalid UTF-8; the
// answer must stay valid JSON all the same.
std::string json_text(const Json& body) { return body.dump(-1, ' ', false, Json::error_handler_t::replace); }

void answer(httplib::Response& res, int status, const Json& body) {
    res.status = status;
    res.set_content(json_text(body), "application/json");
}

void answer_detail(httplib::Response& res, int status, const std::string& detail) {
    answer(res, status, Json{{"detail", detail}});
}

// The listener only: SO_REUSEPORT, the library's default, would let a second
// process bind the same port without an error. Children must not inherit it.
void set_listener_options(int sock) {
    const int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    ::fcntl(sock, F_SETFD, FD_CLOEXEC);
}

const char* reason_for(int status) {
    switch (status) {
        case 400: return "Bad Request";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 413: return "Request body too large";
        case 414: return "Request URI too long";
        default: return "Request failed";
    }
}

}  // namespace

ApiServer::ApiServer(const ActivityLog& activity, JobHandler job, ApiIdentity identity)
    : activity_(activity),
      job_(std::move(job)),
      identity_(std::move(identity)),
      health_body_(json_text({{"ok", true}, {"service", identity_.service}, {"version", identity_.version}})) {}

ApiServer::~ApiServer() = default;

int ApiServer::bind(const std::string& host, int port) {
    auto& server = configure();
    errno = 0;
    const int bound = port == 0 ? server.bind_to_any_port(host) : (server.bind_to_port(host, port) ? port : -1);
    if (bound < 0) {
        // The library only reports false; errno still holds why bind failed.
        const int error = errno != 0 ? errno : EADDRNOTAVAIL;
        throw std::system_error(error, std::generic_category(),
                                "Cannot listen on " + host + ":" + std::to_string(port));
    }
    port_ = bound;
    return bound;
}

void ApiServer::serve() {
    if (!server_) throw std::logic_error("ApiServer::serve called before bind");
    errno = 0;
    if (!server_->listen_after_bind() && errno != 0) {
        throw std::system_error(errno, std::generic_category(), "Listener stopped");
    }
}

void ApiServer::stop() {
    if (server_) server_->stop();
}

bool ApiServer::is_serving() const { return server_ && server_->is_running(); }

httplib::Server& ApiServer::configure() {
    server_ = std::make_unique<httplib::Server>();
    auto& server = *server_;
    server.new_task_queue = [] { return new httplib::ThreadPool(CONNECTION_THREADS); };
    server.set_socket_options(set_listener_options);
    // Without it every answer after the first on a kept-alive connection waits
    // for the peer's delayed ACK, about 40 ms.
    server.set_tcp_nodelay(true);
    server.set_payload_max_length(MAX_BODY_BYTES);
    server.set_keep_alive_max_count(1000);

    server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        return refuse_at_door(req, res) ? httplib::Server::HandlerResponse::Handled
                                        : httplib::Server::HandlerResponse::Unhandled;
    });
    server.Get(HEALTH_PATH, [this](const httplib::Request&, httplib::Response& res) { health(res); });
    server.Post(JOB_PATH, [this](const httplib::Request& req, httplib::Response& res) {
        download_and_upload(req, res);
    });

    // Every failure becomes {"detail": ...} here, whichever layer raised it.
    server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const HttpError& e) {
            answer_detail(res, e.status(), e.detail());
        } catch (const std::exception& e) {
            answer_detail(res, 500, "Internal error: " + cut_chars(e.what(), MAX_EXCEPTION_DETAIL_CHARS));
        } catch (...) {
            answer_detail(res, 500, "Internal error");
        }
    });
    server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (res.body.empty()) answer_detail(res, res.status, reason_for(res.status));
    });
    return server;
}

// Answers the request itself when it must go no further: a foreign page, a
// rebound host name, a preflight, or a path or method that no route serves.
bool ApiServer::refuse_at_door(const httplib::Request& req, httplib::Response& res) {
    // Nothing has read the body of a refused request, so the connection
    // cannot carry another one.
    const auto refuse = [&res](int status, const std::string& detail) {
        res.set_header("Connection", "close");
        answer_detail(res, status, detail);
        return true;
    };

    if (!is_loopback_host(req.get_header_value("Host"), port_)) return refuse(403, "Host not allowed");

    const bool has_origin = req.has_header("Origin");
    const std::string origin = req.get_header_value("Origin");
    if (has_origin && !is_allowed_origin(identity_.allowed_origins, origin)) return refuse(403, "Origin not allowed");
    if (has_origin) {
        res.set_header("Access-Control-Allow-Origin", origin);
        res.set_header("Access-Control-Allow-Credentials", "true");
        res.set_header("Vary", "Origin");
    }

    if (req.method == "OPTIONS" && has_origin && req.has_header("Access-Control-Request-Method")) {
        answer_preflight(req, res);
        return true;
    }

    const bool is_health = req.path == HEALTH_PATH;
    const bool is_job = req.path == JOB_PATH;
    if (!is_health && !is_job) return refuse(404, "Not Found");
    const bool method_fits = is_health ? (req.method == "GET" || req.method == "HEAD") : req.method == "POST";
    if (!method_fits) {
        res.set_header("Allow", is_health ? "GET, HEAD" : "POST");
        return refuse(405, "Method Not Allowed");
    }
    if (is_job && !is_json_content_type(req.get_header_value("Content-Type"))) {
        return refuse(415, "Content-Type must be application/json");
    }
    return false;
}

void ApiServer::answer_preflight(const httplib::Request& req, httplib::Response& res) {
    const std::lock_guard lock(handler_lock_);
    // With credentials allowed, "*" grants nothing: echo what was asked.
    res.set_header("Access-Control-Allow-Methods", req.get_header_value("Access-Control-Request-Method"));
    if (req.has_header("Access-Control-Request-Headers")) {
        res.set_header("Access-Control-Allow-Headers", req.get_header_value("Access-Control-Request-Headers"));
    }
    if (req.get_header_value("Access-Control-Request-Private-Network") == "true") {
        res.set_header("Access-Control-Allow-Private-Network", "true");
    }
    res.set_header("Access-Control-Max-Age", "600");
    res.status = 204;
}

void ApiServer::health(httplib::Response& res) {
    const std::lock_guard lock(handler_lock_);
    activity_._log("Health check - OK");
    res.status = 200;
    res.set_content(health_body_, "application/json");
}

void ApiServer::download_and_upload(const httplib::Request& req, httplib::Response& res) {
    const DownloadRequest request = parse_download_request(req.body);
    const std::lock_guard lock(handler_lock_);
    answer(res, 200, job_(request));
}

}  // namespace kaldri
