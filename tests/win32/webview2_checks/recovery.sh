# Sourced by check_webview2.sh.
# The engine's processes fail: the page's renderer (reloaded, three times a minute at
# most, then the shell's page), a hang (reported once), others (nothing to do), the
# browser itself (made again in the same window, the page's replies of the dead
# engine dropped; the fourth time in a minute ends the program with the report).
#   check_webview2.sh <build> recovery
expect_status=1

mode_verify() {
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
}
