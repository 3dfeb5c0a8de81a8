#include "shell/page_recovery.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <span>
#include <utility>

#include "base/html.hpp"
#include "shell/texts.hpp"

namespace qb::shell {

extern const std::span<const std::uint8_t> stopped_responding_html;

namespace {

std::string replaced(std::string_view text, std::string_view value) {
  std::string out(text);
  if (auto at = out.find("{0}"); at != std::string::npos) out.replace(at, 3, value);
  return out;
}

// Everything but the unreserved characters escaped: the address is then its own
// canonical form, so the one the engine reports back compares equal to it.
std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 2);
  for (unsigned char c : text) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

// Whole minutes, or whole seconds under a minute, rounded up.
std::string pause_text(CrashRecovery::Clock::duration pause) {
  using namespace std::chrono;
  const auto s = std::max<long long>(1, ceil<seconds>(pause).count());
  if (s >= 60) {
    const auto n = (s + 59) / 60;
    return n == 1 ? std::string(kOneMinute) : replaced(kMinutes, std::to_string(n));
  }
  return s == 1 ? std::string(kOneSecond) : replaced(kSeconds, std::to_string(s));
}

}  // namespace

std::string stopped_responding_url(std::string_view name, std::string_view first_address,
                                   CrashRecovery::Clock::duration pause) {
  std::string page(reinterpret_cast<const char*>(stopped_responding_html.data()),
                   stopped_responding_html.size());
  const std::string heading =
      replaced(kStoppedRespondingHeading, name.empty() ? kTheBusinessSystem : name);
  const std::pair<std::string_view, std::string> fields[] = {
      {"{{heading}}", html::escape(heading)},
      {"{{detail}}", html::escape(kStoppedRespondingDetail)},
      {"{{retry}}", html::escape(replaced(kStoppedRespondingRetry, pause_text(pause)))},
      {"{{address}}", html::escape(first_address)},
      {"{{try_again}}", html::escape(kTryAgain)},
  };
  for (const auto& [key, value] : fields) {
    for (auto at = page.find(key); at != std::string::npos; at = page.find(key, at + value.size()))
      page.replace(at, key.size(), value);
  }
  return "data:text/html;charset=utf-8," + percent_encode(page);
}

DelayedTask::DelayedTask(EventLoop& loop, CrashRecovery::Clock::time_point at,
                         EventLoop::Task task) {
  thread_ = std::thread([&loop, at, state = state_, task = std::move(task)]() mutable {
    {
      std::unique_lock lock(state->mutex);
      if (state->cv.wait_until(lock, at, [&] { return state->cancelled; })) return;
    }
    // Checked again on the loop thread, where the destructor runs: a task posted
    // just before it does not run after it.
    (void)loop.post([state, task = std::move(task)] {
      {
        std::lock_guard g(state->mutex);
        if (state->cancelled) return;
      }
      task();
    });
  });
}

DelayedTask::~DelayedTask() {
  {
    std::lock_guard g(state_->mutex);
    state_->cancelled = true;
  }
  state_->cv.notify_all();
  thread_.join();
}

PageRecovery::PageRecovery(EventLoop& loop, std::string label, std::string name,
                           std::string first_address, Engine engine,
                           std::vector<Clock::duration> pauses)
    : loop_(loop),
      label_(std::move(label)),
      name_(std::move(name)),
      first_address_(std::move(first_address)),
      engine_(std::move(engine)),
      crashes_(std::move(pauses)) {}

bool PageRecovery::on_own_page(bool dying) const {
  if (own_page_.empty()) return false;
  const std::string address = engine_.address();
  // An engine that cannot say where it is: taken as still on the shell's page, so
  // the try goes ahead rather than leave the view where it is.
  if (address.empty() || address == own_page_) return true;
  // The engine tells of a document's arrival after the fact, and a renderer can die
  // in between: one that dies just after the shell's page was asked for, whatever
  // the engine still names, was the one bringing the shell's page. Bounded in time,
  // so that a page the user went on to from the shell's page is not taken for it.
  return dying && Clock::now() - shown_at_ < kArrival;
}

void PageRecovery::renderer_died() {
  const auto now = Clock::now();
  switch (crashes_.crashed(now, on_own_page(/*dying=*/true))) {
    case PageCrashes::After::Reload:
      std::fprintf(stderr, "quillbrook: the page of %s crashed; loading it again\n",
                   label_.c_str());
      std::fflush(stderr);
      engine_.reload();
      return;
    case PageCrashes::After::ShowOwnPage:
      show_own_page(now);
      return;
    case PageCrashes::After::Leave:
      std::fprintf(stderr,
                   "quillbrook: the shell's page for %s keeps crashing; it is tried again "
                   "when its pause is over\n",
                   label_.c_str());
      std::fflush(stderr);
      return;
  }
}

void PageRecovery::show_own_page(Clock::time_point now) {
  const auto at = crashes_.retry_at();
  const std::string left = pause_text(at - now);
  std::fprintf(stderr,
               "quillbrook: the page of %s keeps crashing; it is not loaded again at once but "
               "tried again in %s\n",
               label_.c_str(), left.c_str());
  std::fflush(stderr);
  own_page_ = stopped_responding_url(name_, first_address_, at - now);
  shown_at_ = now;
  engine_.navigate(own_page_);
  // The try of an earlier showing goes with it.
  next_try_.reset();
  next_try_ = std::make_unique<DelayedTask>(loop_, at, [this] { retry(); });
}

void PageRecovery::retry() {
  if (!crashes_.retry(Clock::now(), on_own_page())) return;
  std::fprintf(stderr, "quillbrook: trying the page of %s again\n", label_.c_str());
  std::fflush(stderr);
  engine_.navigate(first_address_);
}

}  // namespace qb::shell
