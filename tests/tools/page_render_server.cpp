// page-render-server: the renderer's files from a built folder, answered
// through the application's own page-render serving (policy, headers,
// checks), on a loopback port of its own, so that browser tests and the
// benchmark load the renderer from a second origin exactly as the window
// serves it.
//
//   page-render-server --root <dist> --frame-ancestor <origin> [...]
//
// Prints "port <N>" as its first line of standard output, then serves
// 127.0.0.1:<N> (plain HTTP/1.1, one request per connection, one thread per
// connection) until standard input closes or SIGTERM arrives.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/asset_paths.h"
#include "page_render/page_render.h"

namespace {

namespace fs = std::filesystem;
using qv::page_render::PageRenderRequest;
using qv::page_render::PageRenderResponse;
using qv::page_render::ResolvedFile;

std::atomic<bool> g_stopping{false};

void on_terminate(int) { g_stopping = true; }

constexpr std::size_t kMaxHeadBytes = 64 * 1024;

// The file under `root` for a decoded request path, with the application's
// own fallbacks and media types; never a file outside `root`, also not
// through a symbolic link.
std::optional<ResolvedFile> resolve_under(const fs::path& root, std::string_view file_path) {
  for (const std::string& candidate : qv::app::app_asset_candidates(file_path)) {
    std::error_code error;
    const fs::path file = fs::weakly_canonical(root / fs::path(candidate).relative_path(), error);
    if (error) continue;
    const auto [root_end, file_it] = std::mismatch(root.begin(), root.end(), file.begin(), file.end());
    if (root_end != root.end() || !fs::is_regular_file(file, error)) continue;
    std::ifstream in(file, std::ios::binary);
    if (!in) continue;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return ResolvedFile{.bytes = std::move(bytes),
                        .media_type = std::string(qv::app::embedded_content_type(candidate))};
  }
  return std::nullopt;
}

std::string_view reason_of(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

void send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

void send_response(int fd, const PageRenderResponse& response, bool head) {
  std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " + std::string(reason_of(response.status)) +
                    "\r\n";
  for (const auto& [name, value] : response.headers) out += name + ": " + value + "\r\n";
  out += "Content-Length: " + std::to_string(response.body.size()) + "\r\nConnection: close\r\n\r\n";
  if (!head) out += response.body;
  send_all(fd, out);
}

void serve_connection(int fd, const fs::path& root, const std::vector<std::string>& ancestors) {
  std::string head;
  char buffer[4096];
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < kMaxHeadBytes) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    head.append(buffer, static_cast<std::size_t>(n));
  }
  std::istringstream line(head.substr(0, head.find("\r\n")));
  std::string method, target, version;
  line >> method >> target >> version;
  if (method.empty() || target.empty() || !version.starts_with("HTTP/1.")) {
    send_response(fd, qv::page_render::page_render_error_response(400), false);
  } else {
    const auto resolve = [&root](std::string_view path) { return resolve_under(root, path); };
    const PageRenderResponse response =
        qv::page_render::serve_page_render(PageRenderRequest{method, target}, resolve, ancestors);
    send_response(fd, response, method == "HEAD");
  }
  ::shutdown(fd, SHUT_WR);
  ::close(fd);
}

int usage() {
  std::cerr << "usage: page-render-server --root <dist> --frame-ancestor <origin> [--frame-ancestor <origin> ...]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path root;
  std::vector<std::string> ancestors;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (i + 1 >= argc) return usage();
    if (arg == "--root") {
      root = argv[++i];
    } else if (arg == "--frame-ancestor") {
      ancestors.emplace_back(argv[++i]);
    } else {
      return usage();
    }
  }
  std::error_code error;
  if (root.empty() || ancestors.empty()) return usage();
  root = fs::canonical(root, error);
  if (error || !fs::is_directory(root)) {
    std::cerr << "page-render-server: no folder " << root << "\n";
    return 2;
  }

  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 128) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::perror("page-render-server");
    return 1;
  }
  std::signal(SIGTERM, on_terminate);
  std::signal(SIGINT, on_terminate);
  std::cout << "port " << ntohs(address.sin_port) << std::endl;

  // Standard input closing ends the server, so a test that dies leaves none.
  std::thread([] {
    char sink[256];
    while (::read(STDIN_FILENO, sink, sizeof sink) > 0) {
    }
    g_stopping = true;
  }).detach();

  while (!g_stopping) {
    pollfd waiting{listener, POLLIN, 0};
    if (::poll(&waiting, 1, 100) <= 0) continue;
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::thread(serve_connection, fd, root, ancestors).detach();
  }
  ::close(listener);
  // Connections still being answered end with the process.
  std::fflush(stdout);
  std::_Exit(0);
}
