# Sourced by check_webview2.sh.
# Messages from iframes get their replies in their own frame, none once it is gone.
#   check_webview2.sh <build> frames

mode_verify() {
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
}
