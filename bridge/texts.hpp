#pragma once
// Every text of the bridge that a page can see, kept together so that none drifts. The
// refusal of a command ("Command … not allowed by ACL") is the access check's own, in
// access/texts.hpp.
#include <string_view>

namespace qb::bridge::text {

// Decoding failures of the "ipc" custom protocol (HTTP 500, text/plain).
inline constexpr std::string_view kNoWebview = "failed to acquire webview reference";
inline constexpr std::string_view kMethodNotAllowed = "only POST and OPTIONS are allowed";
inline constexpr std::string_view kUnknownContentType = "unknown content type";
inline constexpr std::string_view kMissingInvokeKey = "missing Kavri-Invoke-Key header";
inline constexpr std::string_view kInvokeKeyNotString =
    "Kavri invoke key header value must be a string";
inline constexpr std::string_view kMissingOrigin = "missing Origin header";
inline constexpr std::string_view kOriginNotString = "Origin header value must be a string";
inline constexpr std::string_view kOriginNotUrl = "Origin header is not a valid URL";
inline constexpr std::string_view kMissingCallback = "missing Kavri-Callback header";
inline constexpr std::string_view kCallbackNotString =
    "Kavri callback header value must be a string";
inline constexpr std::string_view kCallbackNotNumeric =
    "Kavri callback header value must be a numeric string";
inline constexpr std::string_view kMissingError = "missing Kavri-Error header";
inline constexpr std::string_view kErrorNotString = "Kavri error header value must be a string";
inline constexpr std::string_view kErrorNotNumeric =
    "Kavri error header value must be a numeric string";
// "content type " + the content type + " is not implemented"
inline constexpr std::string_view kContentTypePrefix = "content type ";
inline constexpr std::string_view kContentTypeSuffix = " is not implemented";

// Native messages that do not read as an invocation: logged in the page console.
inline constexpr std::string_view kJsonErrorPrefix = "JSON error: ";
// Their field errors, worded like the JSON reader's own:
// "missing field `name`", "invalid type for `name`: expected …".
inline constexpr std::string_view kMissingFieldPrefix = "missing field `";
inline constexpr std::string_view kInvalidTypePrefix = "invalid type for `";
inline constexpr std::string_view kInvalidTypeMiddle = "`: expected ";
inline constexpr std::string_view kFieldSuffix = "`";
inline constexpr std::string_view kNotMessageObject = "invalid type: expected a message object";
// A command's reply that is not JSON text, when the reader gives no reason of its own.
inline constexpr std::string_view kReplyNotJson = "reply is not JSON text";
// "invalid header `name` `value`"
inline constexpr std::string_view kInvalidHeaderPrefix = "invalid header `";
inline constexpr std::string_view kInvalidHeaderMiddle = "` `";
inline constexpr std::string_view kInvalidHeaderSuffix = "`";

// Routing replies (JSON strings to the error callback).
// "Command " + the command string + " not found"
inline constexpr std::string_view kCommandPrefix = "Command ";
inline constexpr std::string_view kNotFoundSuffix = " not found";
inline constexpr std::string_view kMissingChannelId = "missing channel id header";
inline constexpr std::string_view kDataNotFound = "data not found";

// Standard error only, never to a page; carries neither key.
inline constexpr std::string_view kKeyMismatchLog =
    "IPC invocation dropped: the invoke key did not match\n";

}  // namespace qb::bridge::text
