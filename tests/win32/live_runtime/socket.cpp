/*
 * Talks to loopback ports. http_request sends one HTTP/1.1 request and returns the body of a 200
 * reply, and WebSocket upgrades a connection, sends masked frames and reassembles incoming
 * messages. Both build on connect_loopback, send_all and read_head, and the bytes read_head finds
 * after the headers become the start of the WebSocket's receive buffer. Sending takes a lock, so
 * two threads may send, but receive reads buffer_ without one, so only one thread may receive.
 */
#include "tests/win32/live_runtime/socket.hpp"

#include <ws2tcpip.h>

#include <cstdint>
#include <cstring>
#include <random>

namespace qb::live {

namespace {

// Winsock starts on first use, once per process; a failed start is remembered, and every later
// connect then fails.
bool winsock_started() {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

SOCKET connect_loopback(int port) {
  if (!winsock_started()) return INVALID_SOCKET;
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return s;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<u_short>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    closesocket(s);
    return INVALID_SOCKET;
  }
  BOOL on = TRUE;
  // Small DevTools frames go out at once instead of waiting to be merged with later data.
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
  return s;
}

bool send_all(SOCKET s, const char* data, size_t n) {
  while (n > 0) {
    // Each send is capped at 1 MiB so the length fits the int that send takes; a zero or failed
    // send ends the whole write as false.
    const int sent = ::send(s, data, static_cast<int>(n > (1 << 20) ? (1 << 20) : n), 0);
    if (sent <= 0) return false;
    data += sent;
    n -= static_cast<size_t>(sent);
  }
  return true;
}

// Reads up to the end of the header block; the header text and what came after it.
bool read_head(SOCKET s, std::string& head, std::string& rest) {
  std::string in;
  char chunk[4096];
  for (;;) {
    if (auto end = in.find("\r\n\r\n"); end != std::string::npos) {
      head = in.substr(0, end + 4);
      rest = in.substr(end + 4);
      return true;
    }
    // A connection that closes before the blank line fails the read.
    const int got = ::recv(s, chunk, sizeof chunk, 0);
    if (got <= 0) return false;
    in.append(chunk, static_cast<size_t>(got));
  }
}

size_t content_length(const std::string& head) {
  std::string lower = head;
  for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  // The search starts at a line break so only a header at the start of a line matches; 17 is the
  // length of the search text, and strtoull skips the blanks after the colon. With no such header
  // the length is 0 and the body is taken as empty.
  const auto at = lower.find("\r\ncontent-length:");
  if (at == std::string::npos) return 0;
  return static_cast<size_t>(strtoull(lower.c_str() + at + 17, nullptr, 10));
}

}  // namespace

std::optional<std::string> http_request(int port, const std::string& method,
                                        const std::string& path, const std::string& body) {
  SOCKET s = connect_loopback(port);
  if (s == INVALID_SOCKET) return std::nullopt;
  std::string request = method + " " + path +
                        " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                        "\r\nConnection: close\r\n";
  // A POST always gets a length, Content-Length: 0 when its body is empty.
  if (!body.empty() || method == "POST")
    request +=
        "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  request += "\r\n" + body;
  std::optional<std::string> out;
  std::string head, rest;
  if (send_all(s, request.data(), request.size()) && read_head(s, head, rest) &&
      head.compare(0, 12, "HTTP/1.1 200") == 0) {
    const size_t want = content_length(head);
    char chunk[65536];
    while (rest.size() < want) {
      const int got = ::recv(s, chunk, sizeof chunk, 0);
      if (got <= 0) break;
      rest.append(chunk, static_cast<size_t>(got));
    }
    // A connection that closes before the announced length is reached gives no result, and bytes
    // past that length are dropped.
    if (rest.size() >= want) out = rest.substr(0, want);
  }
  closesocket(s);
  return out;
}

WebSocket::~WebSocket() {
  shut();
}

bool WebSocket::open(int port, const std::string& path) {
  socket_ = connect_loopback(port);
  if (socket_ == INVALID_SOCKET) return false;
  const std::string request = "GET " + path +
                              " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                              "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                              "Sec-WebSocket-Key: cXVpbGxicm9vay1saXZlIQ==\r\n"
                              "Sec-WebSocket-Version: 13\r\n\r\n";
  std::string head;
  // Anything but 101 closes the socket; bytes after the reply's headers stay in buffer_ as the
  // first frame data.
  if (!send_all(socket_, request.data(), request.size()) || !read_head(socket_, head, buffer_) ||
      head.compare(0, 12, "HTTP/1.1 101") != 0) {
    shut();
    return false;
  }
  return true;
}

void WebSocket::shut() {
  if (socket_ != INVALID_SOCKET) {
    shutdown(socket_, SD_BOTH);
    closesocket(socket_);
    socket_ = INVALID_SOCKET;
  }
}

bool WebSocket::send(const std::string& text) {
  return send_frame(1, text);
}

bool WebSocket::send_frame(int opcode, const std::string& payload) {
  // One generator per thread, so the reader thread answering pings and the thread sending calls
  // each draw masks without sharing one.
  static thread_local std::mt19937 random{std::random_device{}()};
  std::string frame;
  frame.reserve(payload.size() + 14);
  // 0x80 marks the frame as the last of its message, since every frame sent is whole.
  frame.push_back(static_cast<char>(0x80 | opcode));
  const uint64_t n = payload.size();
  // Lengths under 126 go in the byte itself, up to 65535 in two more bytes, and anything larger in
  // eight: 300 bytes becomes 126, then 0x01 0x2C. The 0x80 on the length byte says the payload is
  // masked.
  if (n < 126) {
    frame.push_back(static_cast<char>(0x80 | n));
  } else if (n <= 0xFFFF) {
    frame.push_back(static_cast<char>(0x80 | 126));
    frame.push_back(static_cast<char>(n >> 8));
    frame.push_back(static_cast<char>(n));
  } else {
    frame.push_back(static_cast<char>(0x80 | 127));
    for (int shift = 56; shift >= 0; shift -= 8) frame.push_back(static_cast<char>(n >> shift));
  }
  const uint32_t mask_value = random();
  char mask[4];
  std::memcpy(mask, &mask_value, 4);
  frame.append(mask, 4);
  const size_t start = frame.size();
  frame += payload;
  // Each payload byte is XORed with the mask byte at its position mod 4.
  for (size_t i = 0; i < n; ++i)
    frame[start + i] = static_cast<char>(frame[start + i] ^ mask[i & 3]);
  // Locked only around the write, so frames sent from two threads never interleave.
  std::lock_guard<std::mutex> hold(send_lock_);
  return socket_ != INVALID_SOCKET && send_all(socket_, frame.data(), frame.size());
}

bool WebSocket::read_exact(char* out, size_t n) {
  while (buffer_.size() < n) {
    char chunk[65536];
    const int got = ::recv(socket_, chunk, sizeof chunk, 0);
    if (got <= 0) return false;
    buffer_.append(chunk, static_cast<size_t>(got));
  }
  std::memcpy(out, buffer_.data(), n);
  buffer_.erase(0, n);
  return true;
}

std::optional<std::string> WebSocket::receive() {
  std::string message;
  for (;;) {
    unsigned char head[2];
    if (!read_exact(reinterpret_cast<char*>(head), 2)) return std::nullopt;
    const int opcode = head[0] & 0x0F;
    const bool last = (head[0] & 0x80) != 0;
    // The mask bit is stripped and the payload used as read, since the WebSocket standard has
    // servers send unmasked frames.
    uint64_t n = head[1] & 0x7F;
    if (n == 126 || n == 127) {
      unsigned char ext[8];
      const size_t bytes = n == 126 ? 2 : 8;
      if (!read_exact(reinterpret_cast<char*>(ext), bytes)) return std::nullopt;
      n = 0;
      for (size_t i = 0; i < bytes; ++i) n = n << 8 | ext[i];
    }
    std::string payload(static_cast<size_t>(n), '\0');
    if (n > 0 && !read_exact(payload.data(), payload.size())) return std::nullopt;
    // A close frame ends reading as if the connection had dropped, with no close sent back.
    if (opcode == 8) return std::nullopt;  // close
    if (opcode == 9) {                     // ping
      // Pings are answered from the reading thread with the same payload, even between fragments,
      // without disturbing the message being built.
      send_frame(10, payload);
      continue;
    }
    if (opcode == 10) continue;  // pong
    // Continuation fragments are appended until one carries the final bit.
    message += payload;
    if (last) return message;
  }
}

}  // namespace qb::live
