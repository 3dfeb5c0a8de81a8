#pragma once
// Requests the browser pauses for the shell (Fetch.requestPaused) and the commands
// that answer them. Pure conversions; which handler takes a request is shell/custom_protocols.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "base/http.hpp"
#include "shell/custom_protocols.hpp"

namespace qb::shell::chromium {

// Takes the body out of the text of a Fetch.requestPaused message before the text is
// parsed: a large body is then decoded once, straight from the text, instead of
// going through the JSON parser and its copies. The entries' place is left empty,
// and so is postData (the same body again, lossily). Nothing when the message holds
// no body in the expected form; the parsed message then still has it.
std::optional<Bytes> take_post_data(std::string& message);

// The request of a Fetch.requestPaused event, with the URL as the page used it.
// Binary bodies come base64-encoded in postDataEntries; postData is read only when
// they are missing (it is lossy for anything but text). A body taken out of the
// message beforehand is passed as `body`.
http::Request request_from_paused(const nlohmann::json& params,
                                  std::optional<Bytes> body = std::nullopt);

// Fetch.fulfillRequest parameters for a response.
nlohmann::json fulfill_params(const std::string& request_id, const EngineResponse& response);

// Fetch.failRequest parameters that end a request the shell will not answer, so it
// never goes on to the network.
nlohmann::json refuse_params(const std::string& request_id);

}  // namespace qb::shell::chromium
