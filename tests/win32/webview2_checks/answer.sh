# Sourced by check_webview2.sh.
# One call of an answer fails once: the request still gets an answer (a plain 500),
# never none, which would send it on to the network.
#   check_webview2.sh <build> answer <CreateWebResourceResponse|put_Response|GetDeferral>
variant=${1:-} failure=once:${1:-}

mode_verify() {
  has "$(printf 'failed-once\t%s' "$variant")"
  ! grep -q '^no-response' "$log" || fail "a request was let go without an answer"
  has "$(printf 'response\t1\t500\tInternal Server Error\tContent-Type: text/plain%%0A\t')"
  grep -q "$(printf '^response\t2\t200\tOK\t')" "$log" || fail "the next request was not answered as usual"
}
