#pragma once
// Requests the browser pauses for the shell (Fetch.requestPaused) and the commands
// that answer them. Pure conversions; routing itself is shell/request_routing.
#include <string>

#include <nlohmann/json.hpp>

#include "base/http.hpp"
#include "shell/request_routing.hpp"

namespace qb::shell::chromium {

// The request of a Fetch.requestPaused event, with the URL as the page used it.
// Binary bodies come base64-encoded in postDataEntries; postData is read only when
// they are missing (it is lossy for anything but text).
http::Request request_from_paused(const nlohmann::json& params);

// Fetch.fulfillRequest parameters for a response.
nlohmann::json fulfill_params(const std::string& request_id, const EngineResponse& response);

// Fetch.failRequest parameters that end a request the shell will not answer, so it
// never goes on to the network.
nlohmann::json refuse_params(const std::string& request_id);

}  // namespace qb::shell::chromium
