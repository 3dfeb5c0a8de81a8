#pragma once
// The allowed-command and denied-command tables. This program grants and denies
// nothing, so both stay empty; they are read under a lock of their own.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace qb::access {

struct CommandRule {
  std::vector<std::string> windows;  // window labels the rule covers
  std::vector<std::string> origins;  // origins the rule covers
};

class AccessData {
 public:
  AccessData() : lock_(std::make_shared<std::mutex>()) {}

  // Looks `command` up in both tables; true when either holds it.
  [[nodiscard]] bool denied(std::string_view command) const {
    std::lock_guard g(*lock_);
    return denied_.contains(command);
  }
  [[nodiscard]] bool allowed(std::string_view command) const {
    std::lock_guard g(*lock_);
    return allowed_.contains(command);
  }

 private:
  std::shared_ptr<std::mutex> lock_;
  // Transparent comparison: looking up a command needs no copy of it.
  std::map<std::string, std::vector<CommandRule>, std::less<>> allowed_;
  std::map<std::string, std::vector<CommandRule>, std::less<>> denied_;
};

}  // namespace qb::access
