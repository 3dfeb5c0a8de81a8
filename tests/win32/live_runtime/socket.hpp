#pragma once
// Plain Winsock to the browser on 127.0.0.1: an HTTP request whose answer is read
// by its Content-Length (the DevTools HTTP server ignores "Connection: close"), and
// a WebSocket client of the browser endpoint (client frames masked, the 16- and
// 64-bit lengths, continuation, ping and close).
#include <winsock2.h>

#include <mutex>
#include <optional>
#include <string>

namespace qb::live {

// One HTTP request to 127.0.0.1:<port>; the answer's body, or nothing on any failure.
std::optional<std::string> http_request(int port, const std::string& method,
                                        const std::string& path, const std::string& body = {});

class WebSocket {
 public:
  WebSocket() = default;
  WebSocket(const WebSocket&) = delete;
  WebSocket& operator=(const WebSocket&) = delete;
  ~WebSocket();

  // Connects and upgrades; false when either fails.
  bool open(int port, const std::string& path);
  // One text message; false once the connection is gone. From any thread.
  bool send(const std::string& text);
  // The next whole text message; nothing once the connection ends. One reader only.
  std::optional<std::string> receive();
  // Ends the connection; a blocked receive returns.
  void shut();

 private:
  bool send_frame(int opcode, const std::string& payload);
  bool read_exact(char* out, size_t n);

  SOCKET socket_ = INVALID_SOCKET;
  std::mutex send_lock_;
  std::string buffer_;  // bytes read past the last frame
};

}  // namespace qb::live
