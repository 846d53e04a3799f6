// The loopback renderer server the browser tests and the benchmark use: it
// answers through the application's page-render serving over a folder of
// built files, serves nothing from outside that folder, and ends when its
// standard input closes.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Starts the real server binary on a temporary folder and talks to it over raw sockets, so that
// status lines, headers and bodies are checked as sent. The child's port line gives the address
// for every exchange, and closing its standard input, the last step, must end it. The ancestor
// given here is passed on the command line and looked for again in the policy header.
constexpr char kAncestor[] = "http://127.0.0.1:1";

// The server as a child process: stdin and stdout are pipes.
class ServerProcess {
 public:
  ServerProcess(const fs::path& root) {
    int in[2];
    int out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], STDIN_FILENO);
      ::dup2(out[1], STDOUT_FILENO);
      ::close(in[1]);
      ::close(out[0]);
      ::execl(QV_PAGE_RENDER_SERVER, QV_PAGE_RENDER_SERVER, "--root", root.c_str(), "--frame-ancestor", kAncestor,
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    // The parent has closed its copy of the pipe's write end, so a child that exits without
    // printing gives end of file here instead of a hang, and port_ stays 0.
    FILE* lines = ::fdopen(out[0], "r");
    char line[64] = {};
    if (lines != nullptr && std::fgets(line, sizeof line, lines) != nullptr) {
      std::sscanf(line, "port %d", &port_);
    }
    // The port line is all the server writes to standard output, so the read end can be closed
    // once it has been read.
    if (lines != nullptr) std::fclose(lines);
  }

  // Kills and reaps the child when a test ends early. A child already reaped is skipped, because
  // its process id may by then belong to another process.
  ~ServerProcess() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  // Closes the server's stdin; true when it then exits within `seconds`.
  bool close_stdin_and_wait(int seconds) {
    ::close(stdin_);
    // The server's stdin thread sees end of file and sets its stop flag, which the accept loop
    // tests at least every 100 ms while idle. A few seconds are therefore ample.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      // With WNOHANG, waitpid returns 0 while the child still runs and its id once it has been
      // reaped. Setting exited_ here keeps the destructor from signalling that id.
      if (::waitpid(pid_, &status, WNOHANG) == pid_) return exited_ = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  int port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int port_ = 0;
  bool exited_ = false;
};

// One raw HTTP/1.1 exchange; the whole answer as received.
std::string exchange(int port, const std::string& request) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    char buffer[4096];
    // Reads until the peer closes, which works because the server answers one request per
    // connection and then shuts it down. A failed connect or a short send leaves the answer empty.
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return answer;
}

std::string header(const std::string& answer, const std::string& name) {
  // The leading line break ties the name to the start of a header line, so a name that is only the
  // tail of a longer one is not matched. Case must match too.
  const std::string key = "\r\n" + name + ": ";
  const std::size_t at = answer.find(key);
  if (at == std::string::npos) return "<absent>";
  const std::size_t start = at + key.size();
  return answer.substr(start, answer.find("\r\n", start) - start);
}

std::string body(const std::string& answer) {
  const std::size_t end = answer.find("\r\n\r\n");
  // The 4 skips the blank line's "\r\n\r\n". An empty body gives "", distinct from "<no head>" for
  // an answer that never finished its head.
  return end == std::string::npos ? "<no head>" : answer.substr(end + 4);
}

TEST(PageRenderServer, ServesTheFolderThroughThePageRenderRules) {
  qv::test::TempDir temp;
  const fs::path root = temp.path() / "dist";
  fs::create_directories(root / "assets");
  // The policy meta tag is there to be removed: the first case below expects the same page with an
  // empty head.
  std::ofstream(root / "page-render.html")
      << R"(<html><head><meta http-equiv="Content-Security-Policy" content="x"></head><body>renderer</body></html>)";
  std::ofstream(root / "index.html") << "<p>index</p>";
  std::ofstream(root / "assets" / "app.js") << "x=1;";
  std::ofstream(temp.path() / "secret.txt") << "secret";
  fs::create_symlink(temp.path() / "secret.txt", root / "leak.txt");

  ServerProcess server(root);
  ASSERT_GT(server.port(), 0) << "no port line";

  const struct {
    std::string request;
    std::string status_line;
    std::string media_type;
    std::string body;
  } cases[] = {
      {"GET / HTTP/1.1", "HTTP/1.1 200 OK", "text/html; charset=utf-8", "<html><head></head><body>renderer</body></html>"},
      {"GET /assets/app.js?v=1 HTTP/1.1", "HTTP/1.1 200 OK", "text/javascript; charset=utf-8", "x=1;"},
      {"HEAD /assets/app.js HTTP/1.1", "HTTP/1.1 200 OK", "text/javascript; charset=utf-8", ""},
      // A file that leads out of the folder is passed over for the fallback.
      {"GET /leak.txt HTTP/1.1", "HTTP/1.1 200 OK", "text/html; charset=utf-8", "<p>index</p>"},
      {"GET /%2e%2e/secret.txt HTTP/1.1", "HTTP/1.1 404 Not Found", "text/plain; charset=utf-8", "Not Found"},
      {"POST / HTTP/1.1", "HTTP/1.1 405 Method Not Allowed", "text/plain; charset=utf-8", "Method Not Allowed"},
      {"nonsense", "HTTP/1.1 400 Bad Request", "text/plain; charset=utf-8", "Bad Request"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    // "nonsense" has no second word, so the server finds no target and answers 400 itself, before
    // the page-render rules are asked.
    const std::string answer = exchange(server.port(), c.request + "\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_EQ(answer.substr(0, answer.find("\r\n")), c.status_line);
    EXPECT_EQ(header(answer, "Content-Type"), c.media_type);
    EXPECT_EQ(body(answer), c.body);
    EXPECT_EQ(header(answer, "Connection"), "close");
  }
  const std::string page = exchange(server.port(), "GET /page-render.html HTTP/1.1\r\n\r\n");
  EXPECT_TRUE(header(page, "Content-Security-Policy").ends_with(std::string("frame-ancestors ") + kAncestor))
      << header(page, "Content-Security-Policy");
  // HEAD sends no body but still states the length GET would have: "x=1;" is 4 bytes.
  EXPECT_EQ(header(exchange(server.port(), "HEAD /assets/app.js HTTP/1.1\r\n\r\n"), "Content-Length"), "4");

  EXPECT_TRUE(server.close_stdin_and_wait(5)) << "the server outlived its standard input";
}

}  // namespace
