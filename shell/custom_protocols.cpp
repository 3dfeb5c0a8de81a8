#include "shell/custom_protocols.hpp"

#include <atomic>
#include <memory>

namespace qb::shell {

std::string engine_prefix(std::string_view name, bool use_https_scheme) {
  std::string prefix(use_https_scheme ? "https://" : "http://");
  prefix += name;
  prefix += '.';
  return prefix;
}

std::string engine_pattern(std::string_view name, bool use_https_scheme) {
  return engine_prefix(name, use_https_scheme) + "*";
}

std::string canonical_url(std::string_view url, std::string_view name, bool use_https_scheme) {
  const std::string prefix = engine_prefix(name, use_https_scheme);
  std::string canonical_prefix(name);
  canonical_prefix += "://";
  std::string out;
  out.reserve(url.size());
  for (auto at = url.find(prefix); at != std::string_view::npos; at = url.find(prefix)) {
    out.append(url.substr(0, at));
    out.append(canonical_prefix);
    url.remove_prefix(at + prefix.size());
  }
  out.append(url);
  return out;
}

const CustomProtocol* protocol_for(std::span<const CustomProtocol> protocols, std::string_view url,
                                   bool use_https_scheme) {
  const std::string_view scheme = use_https_scheme ? "https://" : "http://";
  if (!url.starts_with(scheme)) return nullptr;
  const std::string_view rest = url.substr(scheme.size());
  // The name must be followed by a dot, so "kavrix." does not match "kavri". The size check keeps
  // the index in range. The first match in the list wins.
  for (const auto& protocol : protocols) {
    if (rest.size() > protocol.name.size() && rest.starts_with(protocol.name) &&
        rest[protocol.name.size()] == '.')
      return &protocol;
  }
  return nullptr;
}

std::string EngineResponse::header_text() const {
  std::string text;
  for (const auto& h : headers) {
    text += h.name;
    text += ": ";
    text += h.value;
    text += '\n';
  }
  return text;
}

EngineResponse to_engine_response(http::Response response) {
  EngineResponse out;
  out.status = response.status;
  const std::string_view phrase = http::reason_phrase(response.status);
  // A status with no standard phrase still gets "OK", so the reason is never empty.
  out.reason = phrase.empty() ? std::string("OK") : std::string(phrase);
  out.headers.reserve(response.headers.size());
  for (const auto& h : response.headers) {
    // Invalid headers are dropped silently and the rest keep their order.
    if (http::is_valid_header_name(h.name) && http::is_valid_header_value(h.value))
      out.headers.push_back(h);
  }
  out.body = std::move(response.body);
  return out;
}

bool LoopLink::post(EventLoop::Task task) {
  // The lock is held across the post, so cut() cannot clear the loop while a post is under way.
  // After cut(), post returns false.
  std::lock_guard g(mutex_);
  return loop_ != nullptr && loop_->post(std::move(task));
}

void LoopLink::cut() {
  std::lock_guard g(mutex_);
  loop_ = nullptr;
}

Responder make_responder(std::shared_ptr<LoopLink> link, EngineAnswer answer) {
  // A flag rather than std::call_once: later callers drop their answer instead of
  // waiting for the first, and the common single call makes no futex call.
  auto answered = std::make_shared<std::atomic<bool>>(false);
  return [answered, link = std::move(link), answer = std::move(answer)](http::Response response) {
    // Across threads only the first caller sees false; every later answer returns here.
    if (answered->exchange(true, std::memory_order_acq_rel)) return;
    // If the link has been cut, the post fails and the answer is dropped.
    link->post([answer, converted = to_engine_response(std::move(response))]() mutable {
      answer(std::move(converted));
    });
  };
}

bool hand_to_protocol(std::span<const CustomProtocol> protocols, bool use_https_scheme,
                      const std::string& webview_label, http::Request request, Responder respond) {
  const CustomProtocol* protocol = protocol_for(protocols, request.uri, use_https_scheme);
  // A protocol with an empty handler is refused too. respond may be empty, in which case the
  // refusal goes nowhere.
  if (protocol == nullptr || !protocol->handler) {
    http::Response refusal;
    refusal.status = 403;
    if (respond) respond(std::move(refusal));
    return false;
  }
  // The URI is rewritten only after the protocol is chosen, using that protocol's name.
  request.uri = canonical_url(request.uri, protocol->name, use_https_scheme);
  protocol->handler(webview_label, std::move(request), std::move(respond));
  return true;
}

}  // namespace qb::shell
