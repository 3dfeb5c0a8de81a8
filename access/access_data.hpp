#pragma once
// The allowed-command and denied-command tables. This program grants and denies
// nothing, so both stay empty; they are kept, and read under a lock of their own,
// because the access data of the program is defined as these two locked tables.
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

  // True when the denied-command table holds `command`. The allowed table is never
  // looked at: the program grants nothing, so the only ways through are the access
  // check's two fixed ones.
  [[nodiscard]] bool denied(std::string_view command) const {
    std::lock_guard g(*lock_);
    return denied_.contains(command);
  }

 private:
  std::shared_ptr<std::mutex> lock_;
  // Empty, and no rule form exists to act on; kept as the other half of the data.
  [[maybe_unused]] std::map<std::string, std::vector<CommandRule>, std::less<>> allowed_;
  // Transparent comparison: looking up a command in `denied` needs no copy of it.
  std::map<std::string, std::vector<CommandRule>, std::less<>> denied_;
};

}  // namespace qb::access
