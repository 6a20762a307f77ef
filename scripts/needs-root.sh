# needs_root WHAT, for scripts that source this file: whether the script may
# go on to WHAT, which needs root. Run by another user it says what it skips
# and returns 1. Where the run is meant to be root's (QUELM_TESTS_AS_ROOT set,
# as scripts/test-all sets it for root and in CI) a skip would hide the check:
# the script fails instead.
# shellcheck shell=bash
needs_root() {
  (($(id -u) == 0)) && return 0
  if [[ -n ${QUELM_TESTS_AS_ROOT:-} ]]; then
    echo "$1 needs root, and this run must not skip it (QUELM_TESTS_AS_ROOT)" >&2
    exit 1
  fi
  echo "skipped: $1 needs root" >&2
  return 1
}
