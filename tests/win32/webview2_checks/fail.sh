# Sourced by check_webview2.sh.
# One step of the engine's set-up fails: the start ends with the engine's error.
#   check_webview2.sh <build> fail <environment|controller|setting:<name>>
failure=${1:-}
expect_status=nonzero

mode_verify() {
  grep -qF "fatal error: Failed to setup app: failed to create webview: " "$work/stderr" ||
    fail "no fatal start-up error with the engine's text"
  grep -qF "(0x80070005)" "$work/stderr" || fail "the engine's error code is not in the text"
  [ "$status" -ne 0 ] || fail "exit status 0 after a failed start"
  ! grep -q '^navigate' "$log" || fail "navigated although the start failed"
  grep -m1 'fatal error' "$work/stderr"
}
