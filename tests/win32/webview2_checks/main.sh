# Sourced by check_webview2.sh.
# The main window against the runtime: what the engine is given (options, controller,
# settings, scripts in order, filters, the sign-in address), the answers to the
# shell's hosts and to native messages, focus, full screen, the page's close, and
# the end with 0.
#   check_webview2.sh <build> main
# A cold engine start, held long enough to look at the window meanwhile.
export QB_STANDIN_HOLD_ENVIRONMENT=1500

mode_verify() {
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
    if [ "$webview2" != Carried ] && [ "$main" != none ]; then
      has "$(printf 'setting\t%s\t%s' "$name" "$main")"
    elif grep -q "^setting	$name	" "$log"; then
      fail "the setting $name, which the main window leaves to the engine, was changed"
    fi
  done < <(sed -n 's/^QB_ENGINE_SETTING(\(.*\))$/\1/p' "$checks/../../shell/engine_settings.def" | tr -d ' ')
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
  expected=$checks/stand_in_runtime/${mode}.expected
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
}
