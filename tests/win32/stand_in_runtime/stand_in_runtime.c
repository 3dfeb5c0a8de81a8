/* A stand-in for the browser runtime's engine library, for checking the program
 * under Wine where no runtime exists. It has the library's name and creating
 * export and implements the interfaces the program's engine uses, declared here
 * on their own, slot by slot from the interface reference, so that a slot the
 * program gets wrong is not hidden by the same mistake on this side.
 *
 * It records every call to the file named by QB_STANDIN_LOG, one line each, fields
 * separated by tabs, texts with '%', controls and non-ASCII bytes percent-escaped.
 * After the first navigation it runs the commands of the file named by
 * QB_STANDIN_SCRIPT, one a line (fields as in the log):
 *   request <method> <uri> <headers, lines ended by %0A> <body>
 *   message <source> <text>
 * (in a request's headers and a message's text, "@KEY@" stands for the invoke key)
 *   close | focus | blur | download <uri> | fullscreen 0|1
 *   wait <ms> | close-window | windows | root (caption? covers the monitor?)
 *   settle <ms>                 waits until every request so far is answered or let
 *                               go, for at most that long
 *   mark <text>                 a line in the log, for the checks to find their place
 *   deactivate | activate       another window of ours takes the foreground, then the
 *                               program's window gets it back (the user's Alt+Tab)
 *   tab-out 1|2                 the user tabs past the page's last element (1, Shift:
 *                               past the first, 2): the engine asks the host to move focus
 *   move                        the program's window is moved
 *   title <text> | caption      the page names itself; the window's caption is read
 *   process-failed <kind>       a process of the engine fails (0: the browser itself,
 *                               which ends every object made so far; 1: the page's
 *                               renderer; 2: the page hangs; 3, 4, 6: others)
 *   frame <id> [<parent id>] | frame-gone <id> | frame-message <id> <source> <text>
 *                               an iframe is made (in the page, or in another iframe),
 *                               goes, or posts a message
 * QB_STANDIN_FAIL makes one step fail: "environment", "controller", or "setting:<name>"
 * (the put_ of that setting), or the first call of one of the answer's methods:
 * "once:CreateWebResourceResponse", "once:put_Response" or "once:GetDeferral";
 * "environment:<n>" or "controller:<n>" fails the first n creations only (a profile
 * whose browser is still ending), "<step>:<n>@<m>" the n after the first m (those of
 * a restart), "controller:invalid-state" every one with
 * ERROR_INVALID_STATE (another instance uses the profile with other options).
 * QB_STANDIN_NO_SOURCE_KINDS=1 plays a runtime older than request source kinds: the
 * webview has no ICoreWebView2_22.
 * More commands:
 *   wait-for <file>             waits until the file exists (at most 30 s): the check
 *                               changes the installed runtime meanwhile
 *   navigation-starting         the page goes to another document
 *   drop-file                   a file is dropped on an engine window whose drop target
 *                               the shell could not replace: records whether the page
 *                               gets it (it does unless the engine was told to take no
 *                               external drop)
 * Loaded a second time (a newer version of the runtime, from another folder), the copy
 * records its own path with each environment and leaves the commands to the first.
 * QB_STANDIN_HOLD_ENVIRONMENT=<ms> holds the environment's completion that long, as a cold engine
 * start does, and records the program's top-level windows just before it answers.
 * QB_STANDIN_STAMP=<file> gets the time the environment was asked for
 * (bench/windows/time_stamp.h). With the environment it records whether the
 * program's window was on the screen when this library was loaded.
 *
 * window_life.c adds the commands and the holds about the window's own life: the
 * system's modal loops, a window closed during its webview's set-up, minimising.
 *
 * Like the runtime, it answers every completion later, through the host thread's
 * message queue, never inside the call, and refuses calls from another thread. */
#include <objidl.h>
// After objidl.h:
#include <psapi.h>
#include <stdarg.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>
#include <windows.h>

#include "bench/windows/time_stamp.h"

/* The event token: one signed 64-bit value. */
typedef struct Token {
  int64_t value;
} Token;

#define WRONG_THREAD ((HRESULT)0x8001010EL)
#define FAILURE ((HRESULT)0x80070005L) /* access denied */

/* The parts, by concern, in the order each needs the ones before it (so never sorted). */
/* clang-format off */
#include "log.c"
#include "objects.c"
#include "queue.c"
#include "slots.c"
#include "webview_state.c"
#include "environment.c"
#include "controller.c"
#include "settings.c"
#include "webview.c"
#include "requests.c"
#include "page_events.c"
#include "failures_frames.c"
#include "bursts.c"
#include "commands.c"
#include "tables.c"
#include "entry.c"
/* clang-format on */
