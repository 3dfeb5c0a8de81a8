#pragma once
// Filling the page-script templates.
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace qb::bridge {

// Replaces every occurrence of each placeholder name with its text.
std::string fill_template(std::string_view tmpl,
                          std::initializer_list<std::pair<std::string_view, std::string>> values);

// The IPC client with the invoke key (and the other fixed constants) filled in.
std::string ipc_client_script(std::string_view invoke_key);

}  // namespace qb::bridge
