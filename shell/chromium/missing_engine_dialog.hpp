#pragma once
// Telling the user the browser engine is missing, as plainly as this system allows.
#include "shell/environment.hpp"

namespace qb::shell::chromium {

// Prints the missing-engine text on standard error and, when there is a display and
// the X toolkit's plain message box is installed, shows it there too; returns once
// the user has dismissed it.
void show_missing_engine_dialog(const EnvLookup& env);

}  // namespace qb::shell::chromium
