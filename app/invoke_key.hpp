#pragma once
// The per-process secret that every IPC request must carry.
#include <string>

namespace qb::app {

// 16 bytes from the system's cryptographic source, as 20 characters of Z85.
// A failing random source is fatal: the bridge cannot be secured without it.
std::string generate_invoke_key();

}  // namespace qb::app
