#pragma once
// What a browser target needs before its first script runs: the page side of its
// webview (port binding, scripts, request interception) and the webview's
// settings that the browser takes per target. Pure: the engine sends the list.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "shell/engine.hpp"

namespace qb::shell::chromium {

struct Command {
  std::string method;
  nlohmann::json params;
};

// The Fetch.enable patterns that pause requests for `desc`'s custom protocols.
nlohmann::json interception_patterns(const ViewDesc& desc);

// The commands for a target of `type` ("page", "iframe", "worker", "shared_worker",
// "service_worker"; anything else gets only the resume) serving `desc`'s webview,
// or no webview when `desc` is null. The last command always resumes the target:
// a target left paused would hang its page for ever.
std::vector<Command> target_setup(const std::string& type, const ViewDesc* desc);

}  // namespace qb::shell::chromium
