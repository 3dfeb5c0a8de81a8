# Shared by the release checks: clean clones of one commit of this repository.
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

fail() {
  echo "FAIL: $1" >&2
  if [ -n "${2:-}" ] && [ -f "$2" ]; then
    echo "--- last lines of $2:" >&2
    tail -n 40 "$2" >&2
  fi
  exit 1
}

# release_commit <rev>: the commit to build. The checks build commits, as a release
# does; changes not yet committed are not in them.
release_commit() {
  local commit
  commit=$(git -C "$repo" rev-parse --verify "$1^{commit}") || fail "no commit $1"
  if [ "$1" = HEAD ] && [ -n "$(git -C "$repo" status --porcelain --untracked-files=no)" ]; then
    echo "note: the working tree has changes that are not committed; checking $commit as committed" >&2
  fi
  echo "$commit"
}

# fresh_clone <folder> <commit>: a clone of the commit in that folder, which is
# emptied first, as a checkout on a new machine would be.
fresh_clone() {
  rm -rf "$1"
  mkdir -p "$(dirname "$1")"
  git clone -q --no-checkout "$repo" "$1"
  # Fetched by name, so a commit that no branch holds can be checked too.
  git -C "$1" fetch -q "$repo" "$2"
  git -C "$1" -c advice.detachedHead=false checkout -q --detach "$2"
}
