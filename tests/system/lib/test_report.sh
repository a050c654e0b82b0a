# How the system tests report (sourced, not run by ctest):
#
#   . "$SRC/tests/system/lib/test_report.sh" NAME
#
# sets failures=0 and defines log (lines start "NAME: "), bad (a failure,
# counted in $failures; the test goes on) and die (the test ends at once:
# the rest depends on this step). Before it exits, die calls the test's
# test_on_die when the test defines one (to show the last lines of a
# server's log).

TEST_NAME=${1:?test name}
failures=0

log() { echo "$TEST_NAME: $*"; }
bad() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
die() {
    echo "FAIL: $*" >&2
    declare -F test_on_die >/dev/null && test_on_die
    exit 1
}
