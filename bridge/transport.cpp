// The two transports: the "ipc" custom protocol and the native message channel.
#include "bridge/transport.hpp"

#include <atomic>
#include <cstdio>
#include <limits>
#include <memory>

#include "base/percent.hpp"
#include "bridge/json_check.hpp"
#include "bridge/texts.hpp"

namespace qb::bridge {

using nlohmann::json;

namespace {

constexpr std::string_view kOctetStream = "application/octet-stream";
constexpr std::string_view kJson = "application/json";

std::string dump(const json& value) {
  // Replacing bad UTF-8 keeps writing total: a reply is always produced.
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

void add_cors(http::Headers& headers) {
  headers.append("Access-Control-Allow-Origin", "*");
  headers.append("Access-Control-Expose-Headers", "Kavri-Response");
}

http::Response make_response(std::uint16_t status) {
  http::Response r;
  r.status = status;
  r.reason = std::string(http::reason_phrase(status));
  return r;
}

// A header every decoding step reads the same way: absent, not plain text, or its value.
enum class HeaderState { Missing, NotText, Ok };
HeaderState read_header(const http::Headers& headers, std::string_view name,
                        const std::string*& out) {
  out = headers.find(name);
  if (out == nullptr) return HeaderState::Missing;
  return http::is_valid_header_value(*out) ? HeaderState::Ok : HeaderState::NotText;
}

std::expected<std::uint32_t, std::string> read_id(const http::Headers& headers,
                                                  std::string_view name, std::string_view missing,
                                                  std::string_view not_text,
                                                  std::string_view not_numeric) {
  const std::string* value = nullptr;
  switch (read_header(headers, name, value)) {
    case HeaderState::Missing:
      return std::unexpected(std::string(missing));
    case HeaderState::NotText:
      return std::unexpected(std::string(not_text));
    case HeaderState::Ok:
      break;
  }
  auto id = parse_u32(*value);
  if (!id) return std::unexpected(std::string(not_numeric));
  return *id;
}

// Native-message field errors, worded like the JSON reader's own.
std::string missing_field(std::string_view name) {
  return std::string(text::kMissingFieldPrefix) + std::string(name) +
         std::string(text::kFieldSuffix);
}
std::string invalid_type(std::string_view name, std::string_view expected) {
  return std::string(text::kInvalidTypePrefix) + std::string(name) +
         std::string(text::kInvalidTypeMiddle) + std::string(expected);
}

std::optional<std::uint32_t> json_u32(const json& v) {
  if (!v.is_number_unsigned()) return std::nullopt;
  const auto n = v.get<std::uint64_t>();
  if (n > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(n);
}

// A header value of a native message is judged as the browser judges one in a request
// (no NUL, CR or LF; the rest, bytes above 0x7F and other controls included, passes),
// so that what the page client lets through on the custom protocol is accepted here
// as well and a call gets the same answer on both transports.
bool is_request_header_value(std::string_view value) {
  return value.find_first_of(std::string_view("\0\r\n", 3)) == std::string_view::npos;
}

// The error id and key that a native message names, read as far as they can be, for
// a message that failed to decode.
struct NamedCall {
  std::uint32_t error = 0;
  std::string key;
};
std::optional<NamedCall> named_call(std::string_view message) {
  const json j = json::parse(message, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  const auto error = j.find("error");
  const auto key = j.find("__KAVRI_INVOKE_KEY__");
  if (error == j.end() || key == j.end() || !key->is_string()) return std::nullopt;
  const auto id = json_u32(*error);
  if (!id) return std::nullopt;
  return NamedCall{*id, key->get<std::string>()};
}

}  // namespace

std::string json_string(std::string_view text) {
  // Written by hand: replies are mostly one short string, and this is the hot path.
  std::string repaired;
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      repaired = utf8_lossy(text);
      text = repaired;
      break;
    }
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  std::size_t run = 0;  // start of the pending run of bytes that need no escape
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text, run, i - run);
    run = i + 1;
    switch (c) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '\b':
        out.append("\\b");
        break;
      case '\f':
        out.append("\\f");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\r':
        out.append("\\r");
        break;
      case '\t':
        out.append("\\t");
        break;
      default: {
        const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
        out.append(escape, sizeof escape);
      }
    }
  }
  out.append(text, run, text.size() - run);
  out.push_back('"');
  return out;
}

namespace {
std::string json_text(const json& value) {
  return value.is_string() ? json_string(value.get_ref<const std::string&>()) : dump(value);
}
}  // namespace

std::optional<std::uint32_t> parse_u32(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

namespace {

// Pages send the same Origin (or post from the same address) with every call, so each
// thread keeps its last parse.
std::expected<url::Url, url::ParseError> parse_url_cached(std::string_view text) {
  struct Cache {
    std::string text;
    std::expected<url::Url, url::ParseError> parsed = std::unexpected(url::ParseError{});
    bool filled = false;
  };
  thread_local Cache cache;
  if (!cache.filled || cache.text != text) {
    cache.parsed = url::parse(text);
    cache.text = text;
    cache.filled = true;
  }
  return cache.parsed;
}

}  // namespace

std::string command_from_uri(std::string_view uri) {
  // Absolute form ("http://ipc.localhost/cmd"): skip the scheme and the authority.
  const std::size_t scheme_end = uri.find("://");
  if (scheme_end != std::string_view::npos && uri.find('/') > scheme_end) {
    const std::size_t authority = scheme_end + 3;
    const std::size_t path = uri.find_first_of("/?#", authority);
    uri = path == std::string_view::npos ? std::string_view{} : uri.substr(path);
  }
  uri = uri.substr(0, uri.find_first_of("?#"));
  if (uri.empty()) return {};
  uri.remove_prefix(1);
  return percent_decode_lossy(uri);
}

std::expected<InvocationRequest, std::string> decode_ipc_request(http::Request request) {
  InvocationRequest out;
  out.command = command_from_uri(request.uri);
  const http::Headers& headers = request.headers;
  const std::string* value = nullptr;

  std::string content_type(kOctetStream);
  if (read_header(headers, "Content-Type", value) == HeaderState::Ok) {
    auto mime = http::parse_mime_type(*value);
    if (!mime) return std::unexpected(std::string(text::kUnknownContentType));
    content_type = mime->to_string();
  }

  switch (read_header(headers, "Kavri-Invoke-Key", value)) {
    case HeaderState::Missing:
      return std::unexpected(std::string(text::kMissingInvokeKey));
    case HeaderState::NotText:
      return std::unexpected(std::string(text::kInvokeKeyNotString));
    case HeaderState::Ok:
      out.invoke_key = *value;
      break;
  }

  switch (read_header(headers, "Origin", value)) {
    case HeaderState::Missing:
      return std::unexpected(std::string(text::kMissingOrigin));
    case HeaderState::NotText:
      return std::unexpected(std::string(text::kOriginNotString));
    case HeaderState::Ok: {
      auto parsed = parse_url_cached(*value);
      if (!parsed) return std::unexpected(std::string(text::kOriginNotUrl));
      out.url = std::move(*parsed);
      break;
    }
  }

  auto callback = read_id(headers, "Kavri-Callback", text::kMissingCallback,
                          text::kCallbackNotString, text::kCallbackNotNumeric);
  if (!callback) return std::unexpected(std::move(callback.error()));
  out.callback = *callback;
  auto error = read_id(headers, "Kavri-Error", text::kMissingError, text::kErrorNotString,
                       text::kErrorNotNumeric);
  if (!error) return std::unexpected(std::move(error.error()));
  out.error = *error;

  if (content_type == kOctetStream) {
    out.body = std::move(request.body);
  } else if (content_type == kJson) {
    // Checked, not read: the reader is asked only for a text the quick pass cannot
    // vouch for, and then only for its verdict and message.
    if (!surely_json(request.body)) {
      if (auto failure = json_failure(request.body)) return std::unexpected(std::move(*failure));
    }
    out.body = JsonText{std::move(request.body)};
  } else {
    std::string message(text::kContentTypePrefix);
    message.append(content_type).append(text::kContentTypeSuffix);
    return std::unexpected(std::move(message));
  }

  out.headers = std::move(request.headers);
  return out;
}

std::expected<InvocationRequest, std::string> decode_native_message(std::string_view message,
                                                                    std::string_view page_url) {
  json j;
  try {
    j = json::parse(message);
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  if (!j.is_object()) return std::unexpected(std::string(text::kNotMessageObject));

  InvocationRequest out;
  const auto member = [&j](std::string_view name) -> const json* {
    const auto it = j.find(name);
    return it == j.end() ? nullptr : &*it;
  };

  const json* cmd = member("cmd");
  if (cmd == nullptr) return std::unexpected(missing_field("cmd"));
  if (!cmd->is_string()) return std::unexpected(invalid_type("cmd", "a string"));
  out.command = cmd->get<std::string>();

  for (const auto& [name, target] :
       {std::pair<std::string_view, std::uint32_t*>{"callback", &out.callback},
        {"error", &out.error}}) {
    const json* v = member(name);
    if (v == nullptr) return std::unexpected(missing_field(name));
    const auto id = json_u32(*v);
    if (!id) return std::unexpected(invalid_type(name, "an unsigned 32-bit number"));
    *target = *id;
  }

  json* payload = nullptr;
  if (auto it = j.find("payload"); it != j.end()) payload = &*it;
  if (payload == nullptr) return std::unexpected(missing_field("payload"));

  if (const json* options = member("options"); options != nullptr && !options->is_null()) {
    if (!options->is_object()) return std::unexpected(invalid_type("options", "an object or null"));
    if (auto it = options->find("customProtocolIpcBlocked");
        it != options->end() && !it->is_boolean()) {
      return std::unexpected(invalid_type("customProtocolIpcBlocked", "a boolean"));
    }
    if (auto it = options->find("headers"); it != options->end() && !it->is_null()) {
      if (!it->is_object()) return std::unexpected(invalid_type("headers", "an object"));
      for (const auto& [name, value] : it->items()) {
        if (!value.is_string()) return std::unexpected(invalid_type("headers", "string values"));
        const auto& text_value = value.get_ref<const std::string&>();
        if (!http::is_valid_header_name(name) || !is_request_header_value(text_value)) {
          std::string m(text::kInvalidHeaderPrefix);
          m.append(name)
              .append(text::kInvalidHeaderMiddle)
              .append(text_value)
              .append(text::kInvalidHeaderSuffix);
          return std::unexpected(std::move(m));
        }
        out.headers.append(name, text_value);
      }
    }
  }

  const json* key = member("__KAVRI_INVOKE_KEY__");
  if (key == nullptr) return std::unexpected(missing_field("__KAVRI_INVOKE_KEY__"));
  if (!key->is_string()) return std::unexpected(invalid_type("__KAVRI_INVOKE_KEY__", "a string"));
  out.invoke_key = key->get<std::string>();

  out.body = std::move(*payload);
  // A page address that is no URL at all cannot be the local origin; it stays empty
  // and the access check treats the page as remote.
  if (auto parsed = parse_url_cached(page_url)) out.url = std::move(*parsed);
  return out;
}

http::Response ipc_options_reply() {
  http::Response r = make_response(200);
  r.headers.append("Access-Control-Allow-Headers", "*");
  add_cors(r.headers);
  return r;
}

http::Response ipc_text_reply(std::uint16_t status, std::string_view text) {
  http::Response r = make_response(status);
  r.headers.append("Content-Type", "text/plain");
  add_cors(r.headers);
  r.body = to_bytes(text);
  return r;
}

http::Response ipc_invocation_reply(InvocationReply reply) {
  http::Response r = make_response(200);
  if (auto* ok = std::get_if<ReplyJson>(&reply)) {
    r.headers.append("Content-Type", std::string(kJson));
    r.headers.append("Kavri-Response", "ok");
    r.body = to_bytes(ok->json_text);
  } else if (auto* bytes = std::get_if<ReplyBytes>(&reply)) {
    r.headers.append("Content-Type", std::string(kOctetStream));
    r.headers.append("Kavri-Response", "ok");
    r.body = std::move(bytes->bytes);
  } else {
    r.headers.append("Content-Type", std::string(kJson));
    r.headers.append("Kavri-Response", "error");
    r.body = to_bytes(json_text(std::get<ReplyError>(reply).value));
  }
  add_cors(r.headers);
  return r;
}

std::string callback_script(std::uint32_t id, std::string_view json_text) {
  std::string out = "window.__KAVRI_INTERNALS__.runCallback(";
  out.append(std::to_string(id)).append(", ").append(json_text).append(")");
  return out;
}

std::string native_reply_script(std::uint32_t callback, std::uint32_t error,
                                const InvocationReply& reply) {
  if (const auto* ok = std::get_if<ReplyJson>(&reply)) {
    // The text goes into the page as code, so it must be JSON and nothing more.
    if (json::accept(ok->json_text)) return callback_script(callback, ok->json_text);
    std::string failure(text::kReplyNotJson);
    try {
      const json parsed = json::parse(ok->json_text);
    } catch (const std::exception& e) {
      failure = e.what();
    }
    return callback_script(error, json_string(failure));
  }
  if (const auto* bytes = std::get_if<ReplyBytes>(&reply)) {
    std::string array = "[";
    array.reserve(bytes->bytes.size() * 4 + 2);
    for (std::size_t i = 0; i < bytes->bytes.size(); ++i) {
      if (i != 0) array.push_back(',');
      array.append(std::to_string(bytes->bytes[i]));
    }
    array.push_back(']');
    return callback_script(callback, array);
  }
  return callback_script(error, json_text(std::get<ReplyError>(reply).value));
}

std::string console_error_script(std::string_view message) {
  std::string text(text::kJsonErrorPrefix);
  text.append(message);
  return "console.error(" + json_string(text) + ")";
}

namespace {

// Lets a responder through once; later calls are dropped. The native channel's
// replies are scripts evaluated in the page, with no responder of the shell between:
// a second one would run the page's callback twice.
template <typename F>
auto once(F f) {
  return [f = std::move(f),
          fired = std::make_shared<std::atomic<bool>>(false)](InvocationReply reply) {
    if (!fired->exchange(true)) f(std::move(reply));
  };
}

void log_key_mismatch() {
  std::fwrite(text::kKeyMismatchLog.data(), 1, text::kKeyMismatchLog.size(), stderr);
}

}  // namespace

bool Bridge::handle_ipc_request(WebviewAccess& webviews, std::string_view webview_label,
                                http::Request request, http::Responder respond) const {
  if (request.method == "OPTIONS") {
    respond(ipc_options_reply());
    return true;
  }
  if (request.method != "POST") {
    respond(ipc_text_reply(405, text::kMethodNotAllowed));
    return true;
  }
  if (!webviews.has_webview(webview_label)) {
    respond(ipc_text_reply(500, text::kNoWebview));
    return true;
  }
  auto decoded = decode_ipc_request(std::move(request));
  if (!decoded) {
    respond(ipc_text_reply(500, decoded.error()));
    return true;
  }
  if (!key_matches(decoded->invoke_key)) {
    log_key_mismatch();
    return false;
  }
  // No guard of its own: the shell's responder lets only the first answer through.
  route(std::move(*decoded), [respond = std::move(respond)](InvocationReply reply) {
    respond(ipc_invocation_reply(std::move(reply)));
  });
  return true;
}

void Bridge::handle_native_message(WebviewAccess& webviews, std::string_view webview_label,
                                   std::string_view message, std::string_view page_url,
                                   std::string_view frame) const {
  auto decoded = decode_native_message(message, page_url);
  if (!decoded) {
    std::string script = console_error_script(decoded.error());
    // A message of the page's own client that the shell refuses still names the call
    // it belongs to: settle that call with the same text, or it would wait for ever.
    // Only with the right key, so that nothing without it gets a callback run.
    if (const auto call = named_call(message); call && key_matches(call->key)) {
      std::string text(text::kJsonErrorPrefix);
      text.append(decoded.error());
      script.append(";").append(callback_script(call->error, json_string(text)));
    }
    webviews.evaluate_script(webview_label, frame, std::move(script));
    return;
  }
  if (!key_matches(decoded->invoke_key)) {
    log_key_mismatch();
    return;
  }
  const std::uint32_t callback = decoded->callback;
  const std::uint32_t error = decoded->error;
  route(std::move(*decoded),
        once([&webviews, label = std::string(webview_label), frame = std::string(frame), callback,
              error](InvocationReply reply) {
          webviews.evaluate_script(label, frame, native_reply_script(callback, error, reply));
        }));
}

bool Bridge::key_matches(std::string_view presented) const {
  // Every byte of the key is looked at whatever the input, so the time taken says
  // nothing about how much of a guess was right.
  std::size_t diff = presented.size() ^ invoke_key_.size();
  for (std::size_t i = 0; i < invoke_key_.size(); ++i) {
    const char p = i < presented.size() ? presented[i] : '\0';
    diff |= static_cast<std::size_t>(static_cast<unsigned char>(p ^ invoke_key_[i]));
  }
  return diff == 0;
}

}  // namespace qb::bridge
