#!/usr/bin/env bash
# Quillbrook.exe against the stand-in runtime, installed per user where the
# program's loader looks for it: what the engine is given (options, controller,
# settings, scripts in order, filters, the sign-in address), the answers to the
# shell's hosts and to native messages, the page's close, and the end with 0.
#   check_webview2.sh <build> main
#   check_webview2.sh <build> fail <environment|controller|setting:<name>>
#   check_webview2.sh <build> appdata <unset|elsewhere>
#     LOCALAPPDATA dropped or pointing elsewhere: the profile stays where the system
#     keeps the user's local application data, and the program starts as usual
#   check_webview2.sh <build> answer <CreateWebResourceResponse|put_Response|GetDeferral>
#     that call fails once: the request still gets an answer (a plain 500), never
#     none, which would send it on to the network
#   check_webview2.sh <build> recovery
#     the engine's processes fail: the page's renderer (reloaded, three times a
#     minute at most, then the shell's page), a hang (reported once), others (nothing to do), the browser
#     itself (made again in the same window, the page's replies of the dead engine
#     dropped; the fourth time in a minute ends the program with the report)
#   check_webview2.sh <build> frames
#     messages from iframes get their replies in their own frame, none once it is gone
#   check_webview2.sh <build> load <site origin> [rounds] [count]
#     rounds of <count> custom-protocol calls, native messages and local-origin
#     requests at once: each answered once with the exact bytes, none let go, and the
#     memory the program holds in use flat from the second round to the last; prints
#     the times
#   check_webview2.sh <build> differential <Linux record> <site origin>
#     replays the requests and messages the Linux edition answered in Chromium and
#     wants the same answers (differential.mjs). Without the record (the Linux
#     end-to-end test writes it) the check is skipped, unless QB_REQUIRE_LINUX_RECORD=1.
source "$(dirname "$0")/wine-gui.sh"
source "$(dirname "$0")/stand-in.sh"
build=$1 mode=$2 failure=${3:-} variant=
if [ "$mode" = appdata ]; then
  variant=$3 failure=
elif [ "$mode" = answer ]; then
  variant=$3 failure=once:$3
elif [ "$mode" = load ]; then
  site=$3 rounds=${4:-5} count=${5:-10000} failure=
fi
if [ "$mode" = differential ]; then
  record=$3 site=$4 failure=
  if [ ! -s "$record" ]; then
    echo "no record of the Linux edition at $record" >&2
    [ "${QB_REQUIRE_LINUX_RECORD:-0}" = 1 ] && exit 1
    exit 77
  fi
fi
wine_gui_start "$build" "webview2-$mode-${variant:-${failure//[:]/-}}"
work=$(mktemp -d)
trap 'rm -rf "$work"; wine_gui_stop' EXIT

stand_in_install "$build"
[ ! -e "$appdata_unix/com.quillbrook.app" ] || { echo "a profile exists before the first start" >&2; exit 1; }

log=$work/calls.log
if [ "$mode" = appdata ]; then
  printf 'close-window\n' >"$work/commands"
elif [ "$mode" = load ]; then
  node "$(dirname "$0")/load_commands.mjs" "$(dirname "$0")/../../public" "$site" "$rounds" "$count" >"$work/commands"
elif [ "$mode" = differential ]; then
  node "$(dirname "$0")/differential.mjs" commands "$record" "$site" >"$work/commands"
else
  cp "$(dirname "$0")/stand_in_runtime/${mode}.commands" "$work/commands" 2>/dev/null || : >"$work/commands"
fi
# Assigned before the export, which would hide a failure of winepath.
QB_STANDIN_LOG=$(winepath -w "$log")
QB_STANDIN_SCRIPT=$(winepath -w "$work/commands")
export QB_STANDIN_LOG QB_STANDIN_SCRIPT
export QB_STANDIN_FAIL=$failure
# A cold engine start, held long enough to look at the window meanwhile.
if [ "$mode" = main ]; then export QB_STANDIN_HOLD_ENVIRONMENT=1500; fi
status=0
if [ "$mode" = appdata ]; then
  case $variant in
    unset) value= ;;
    elsewhere) value='C:\elsewhere' ;;
    *) echo "appdata: unset or elsewhere, not $variant" >&2; exit 2 ;;
  esac
  exe=$(winepath -w "$build/app/Quillbrook.exe")
  timeout 60 wine cmd /c "set LOCALAPPDATA=$value&& $exe" >"$work/out" 2>&1 || status=$?
else
  timeout "$([ "$mode" = load ] && echo 600 || echo 60)" wine "$build/app/Quillbrook.exe" >"$work/out" 2>&1 || status=$?
fi
tr -d '\r' <"$work/out" >"$work/stderr"

show() {
  echo "--- calls:" >&2
  cat "$log" >&2 || true
  echo "--- program output:" >&2
  cat "$work/stderr" >&2
}
has() { grep -qxF -- "$1" "$log" || { echo "missing call: $1" >&2; show; exit 1; }; }
fail() { echo "$1" >&2; show; exit 1; }

# Nothing is ever called from another thread, and every handler answers for its id.
! grep -qE '^(wrong-thread|handler-without-its-id|unexpected-handler)' "$log" 2>/dev/null ||
  fail "calls the runtime refuses"
grep -q 'Unhandled exception\|page fault' "$work/stderr" && fail "the program crashed"

if [ "$mode" = fail ]; then
  grep -qF "fatal error: Failed to setup app: failed to create webview: " "$work/stderr" ||
    fail "no fatal start-up error with the engine's text"
  grep -qF "(0x80070005)" "$work/stderr" || fail "the engine's error code is not in the text"
  [ "$status" -ne 0 ] || fail "exit status 0 after a failed start"
  ! grep -q '^navigate' "$log" || fail "navigated although the start failed"
  grep -m1 'fatal error' "$work/stderr"
  exit 0
fi

if [ "$mode" = recovery ]; then
  [ "$status" -eq 1 ] || fail "exit status $status, not 1, after the browser kept ending"
  grep -qxF 'quillbrook: the browser engine failed: the browser process keeps ending' "$work/stderr" ||
    fail "no report of the browser that keeps ending"
  section() { sed -n "/^mark	$1\$/,/^mark	$2\$/p" "$log"; }
  [ "$(section renderer browser | grep -c '^reload$')" -eq 3 ] || fail "not three reloads for four renderer failures"
  [ "$(grep -c 'the page is not responding' "$work/stderr")" -eq 1 ] || fail "a hang not reported exactly once"
  grep -qF 'the page of main keeps crashing; it is not loaded again at once' "$work/stderr" ||
    fail "the fourth crash was not refused"
  section renderer browser | grep -q '^navigate	data:text/html;' || fail "the fourth crash did not show the shell's page"
  ! grep -q '^browser-exited' <(section renderer browser) || fail "a renderer failure restarted the browser"
  # The dead engine's answers and replies go nowhere; the new one is set up anew.
  restarted=$(section browser after)
  for line in "$(printf 'controller\tClose')" "$(printf 'create-controller\t1\t1')" \
    "$(printf 'navigate\thttps://erp.quillbrook.app/login')"; do
    grep -qxF -- "$line" <<<"$restarted" || fail "after the browser ended, missing: $line"
  done
  [ "$(grep -c '^script' <<<"$restarted")" -eq "$(sed -n '/^mark	renderer$/q;p' "$log" | grep -c '^script')" ] ||
    fail "not every script was added again"
  ! grep -q 'runCallback(62' "$log" || fail "a reply of the dead engine reached a page"
  grep -qxF "$(printf 'stale-call\tExecuteScript')" "$log" || fail "the dead engine's reply was not even tried"
  ! grep -qE '^response	1	' "$log" || fail "a request of the dead engine was answered"
  section after again | grep -q "^execute	window.__KAVRI_INTERNALS__.runCallback(52," ||
    fail "a message after the restart got no reply in the new webview"
  [ "$(grep -c '^create-environment' "$log")" -eq 4 ] || fail "not three restarts before giving up"
  ! grep -q '^mark	still-running' "$log" || fail "the program kept running"
  exit 0
fi
[ "$status" -eq 0 ] || fail "exit status $status"
if [ "$mode" = load ]; then
  [ "$(grep -c '^burst' "$log")" -eq $((rounds * 3)) ] || fail "not every burst reported"
  round=0 kind_first=
  printf '%-6s %-8s %8s %8s %8s %8s\n' round kind ms 'KiB' objects 'in use' >&2
  while IFS=$'\t' read -r _ kind n answered wrong twice released ms kib objects in_use; do
    [ -n "$kind_first" ] && [ "$kind" = "$kind_first" ] && round=$((round + 1))
    [ -z "$kind_first" ] && kind_first=$kind && round=1
    printf '%-6s %-8s %8s %8s %8s %8s\n' "$round" "$kind" "$ms" "$kib" "$objects" "$in_use" >&2
    # For scripts/bench: one line of figures per burst.
    [ -z "${QB_LOAD_OUT:-}" ] || printf '{"figure":"windows_load","round":%s,"kind":"%s","count":%s,"ms":%s,"kib":%s,"in_use":%s}\n' \
      "$round" "$kind" "$n" "$ms" "$kib" "$in_use" >>"$QB_LOAD_OUT"
    [ "$answered" = "$n" ] && [ "$wrong" = 0 ] && [ "$twice" = 0 ] && [ "$released" = 0 ] ||
      fail "round $round, $kind: $answered of $n answered, $wrong wrong, $twice twice, $released let go unanswered"
    [ "$round" = 2 ] && [ "$kind" = kavri ] && after_second=$in_use
    last=$in_use last_objects=$objects
  done < <(grep '^burst' "$log")
  # Every request's objects were let go of (the page's own few stay).
  [ "$last_objects" -lt 100 ] || fail "$last_objects of the engine's objects still held after the last round"
  # Flat: what the heaps hold in use after the last round is within a tenth (and
  # 1 MiB of slack) of what they held after the second. The private bytes (printed,
  # and in the benchmark) keep the high-water mark of however many answers were in
  # flight at once, which a busy machine changes from round to round.
  [ "$last" -le $((after_second + after_second / 10 + 1024)) ] ||
    fail "memory in use grew from $after_second KiB after round 2 to $last KiB after round $rounds"
  exit 0
fi
if [ "$mode" = frames ]; then
  has "$(printf 'add\tFrameCreated\t1')"
  grep -q "^frame-execute	1	window.__KAVRI_INTERNALS__.runCallback(22," "$log" || fail "no reply in frame 1"
  grep -q "^frame-execute	2	window.__KAVRI_INTERNALS__.runCallback(32," "$log" || fail "no reply in the nested frame 2"
  grep -q "^execute	window.__KAVRI_INTERNALS__.runCallback(12," "$log" || fail "no reply in the page"
  ! grep -qE '^(frame-)?execute	.*runCallback\((22|32),' <(grep -v "^frame-execute	[12]	" "$log") ||
    fail "a frame's reply went to another document"
  ! grep -qE 'runCallback\(24,' "$log" || fail "a reply reached a frame that had gone"
  ! grep -q '^frame-execute-after-gone' "$log" || fail "a reply was tried on a frame that had gone"
  grep -q "^frame-execute	2	window.__KAVRI_INTERNALS__.runCallback(34," "$log" ||
    fail "the other frame lost its reply when one frame went"
  exit 0
fi
if [ "$mode" = answer ]; then
  has "$(printf 'failed-once\t%s' "$variant")"
  ! grep -q '^no-response' "$log" || fail "a request was let go without an answer"
  has "$(printf 'response\t1\t500\tInternal Server Error\tContent-Type: text/plain%%0A\t')"
  grep -q "$(printf '^response\t2\t200\tOK\t')" "$log" || fail "the next request was not answered as usual"
  exit 0
fi
if [ "$mode" = appdata ]; then
  has "$(printf 'create-environment\t1\t0\t%s\\com.quillbrook.app' "$appdata")"
  [ ! -e "$WINEPREFIX/drive_c/elsewhere" ] || fail "a profile was made where LOCALAPPDATA pointed"
  exit 0
fi
if [ "$mode" = differential ]; then
  node "$(dirname "$0")/differential.mjs" compare "$record" "$log" "$site" || fail "the editions answer differently"
  exit 0
fi
has "$(printf 'create-environment\t1\t0\t%s\\com.quillbrook.app' "$appdata")"
has "$(printf 'data-folder-exists\t1')"
[ -d "$appdata_unix/com.quillbrook.app" ] || fail "no profile folder"
has "$(printf 'option\tAdditionalBrowserArguments\t--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection --autoplay-policy=no-user-gesture-required')"
has "$(printf 'option\tTargetCompatibleBrowserVersion\t143.0.3650.58')"
grep -qE "^option	Language	[a-z]{2,3}(-[A-Za-z0-9]+)*$" "$log" || fail "no language as a locale name"
has "$(printf 'option\tAllowSingleSignOnUsingOSPrimaryAccount\t0')"
has "$(printf 'option\tAreBrowserExtensionsEnabled\t0')"
has "$(printf 'option\tScrollBarStyle\t0')"
has "$(printf 'option\toptions2 offered\t0')"
has "$(printf 'create-controller\t1\t1')"
has "$(printf 'controller-option\tIsInPrivateModeEnabled\t0')"
! grep -q 'DefaultBackgroundColor' "$log" || fail "a background colour for a window that names none"
has "$(printf 'controller\tIsVisible\t1')"
grep -qE '^controller	Bounds	0	0	[1-9][0-9]*	[1-9][0-9]*$' "$log" || fail "no bounds for the container"
# The settings table: every row the engine applies, with the main window's value;
# nothing for a row main leaves to the engine, or one the engine only carries.
rows=0
while IFS=, read -r name _ main webview2 _; do
  rows=$((rows + 1))
  if [ "$webview2" = Applied ] && [ "$main" != none ]; then
    has "$(printf 'setting\t%s\t%s' "$name" "$main")"
  elif grep -q "^setting	$name	" "$log"; then
    fail "the setting $name, which the main window leaves to the engine, was changed"
  fi
done < <(sed -n 's/^QB_ENGINE_SETTING(\(.*\))$/\1/p' "$(dirname "$0")/../../shell/engine_settings.def" | tr -d ' ')
[ "$rows" -gt 0 ] || fail "no rows read from the settings table"
! grep -q '^setting-not-in-table' "$log" || fail "a setting that is not in the settings table was changed"
has "$(printf 'filter-with-kinds\thttp://kavri.*\t0\t-1')"
has "$(printf 'filter-with-kinds\thttp://ipc.*\t0\t-1')"

# Script 0 first, then the bridge's scripts, all before the navigation.
# (grep -m1, not head: with pipefail a reader that stops early fails the pipe.)
first_script=$(grep -m1 -n '^script' "$log" | cut -d: -f1) || true
navigate=$(grep -m1 -n '^navigate' "$log" | cut -d: -f1) || true
[ -n "$first_script" ] && [ -n "$navigate" ] || fail "no scripts or no navigation"
grep -m1 '^script' "$log" | grep -F 'window.chrome' >/dev/null || fail "the message port is not the first script"
[ "$(grep -c '^script' "$log")" -ge 2 ] || fail "the bridge's scripts are missing"
last_script=$(grep -n '^script' "$log" | cut -d: -f1 | tail -n 1)
[ "$last_script" -lt "$navigate" ] || fail "a script was added after the navigation"
grep -qE '^navigate	https://[^	]*/login$' "$log" || fail "not navigated to the sign-in address"
[ "$(grep -c '^navigate' "$log")" -eq 1 ] || fail "navigated more than once"

# The answers, byte for byte where they are fixed.
expected=$(dirname "$0")/stand_in_runtime/${mode}.expected
while IFS= read -r line; do
  [ -z "$line" ] || [ "${line:0:1}" = "#" ] || has "$line"
done <"$expected"

# The window follows the page into full screen and back.
[ "$(grep '^root' "$log" | tr '\t\n' ' ')" = "root 1 0 root 0 1 root 1 0 " ] ||
  fail "the window did not follow the page into full screen and back"

# The window is there at once: shown, titled, at its size and painted white (the
# engine's own background) while the engine is still starting.
has "$(printf 'top-level\tQuillbrookWindow\t1\tQuillbrook\t1280\t820\tffffff')"
# And nothing of the engine runs before it: the runtime's library is only looked at
# when the program looks for a runtime, and loaded once the window is shown.
has "$(printf 'loaded\twindow shown\t1')"

# section <from mark> <to mark>: the calls made between two of the commands' marks.
section() { sed -n "/^mark	$1\$/,/^mark	$2\$/p" "$log"; }
in_section() { section "$1" "$2" | grep -qxF -- "$3" || fail "between $1 and $2, missing: $3"; }
# The keyboard goes into the page: when it is first shown, when the window comes
# back to the foreground, and round again when the user tabs out of either end.
grep -m1 -B1000 '^mark	activation$' "$log" | grep -qxF "$(printf 'controller\tMoveFocus\t0')" ||
  fail "focus was not moved into the page at start-up"
[ "$(section activation tab-out | grep -E '^(deactivate|activate|active|controller)')" = \
  "$(printf 'deactivate\nactive\t0\nactivate\ncontroller\tMoveFocus\t0\nactive\t1')" ] ||
  fail "focus did not go back into the page (and only then) when the window was activated again"
for reason in 1 2; do
  in_section tab-out move "$(printf 'move-focus-requested\t%s\t1' $reason)"
  in_section tab-out move "$(printf 'controller\tMoveFocus\t%s' $reason)"
done
# The engine's pop-ups follow the window.
in_section move title "$(printf 'controller\tNotifyParentWindowPositionChanged')"
# The page names itself; the window keeps its own title.
in_section title end "$(printf 'caption\tQuillbrook')"

# A forged key gets no answer at all, not even a refusal.
! grep -qE '^(response|no-response)	7	' "$log" || fail "an answer to a request with a forged key"
grep -qxF 'IPC invocation dropped: the invoke key did not match' "$work/stderr" || fail "the forged key was not reported"

# window.close() from the page: the view goes, the window stays; WM_CLOSE ends it.
has "$(printf 'controller\tClose')"
has "$(printf 'windows\t0\t1')"
has "$(printf 'close-window\t1')"
# Each handler the view added is removed by its own token when the view goes, and
# before its controller is closed.
added=$(grep -E '^add	[A-Za-z]+	1$' "$log" | cut -f2 | sort) || true
removed=$(sed -n '/^mark	end$/,/^controller	Close$/p' "$log" | grep -E '^remove	[A-Za-z]+	1$' | cut -f2 | sort) || true
[ -n "$added" ] && [ "$added" = "$removed" ] || fail "handlers added: $(echo $added); removed by their tokens before the close: $(echo $removed)"
! grep -qE '^remove	[A-Za-z]+	0$' "$log" || fail "a handler removed with a token its event did not give"
