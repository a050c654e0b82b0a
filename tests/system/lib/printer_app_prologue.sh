# The opening that the printer application's tests share (sourced, not run
# by ctest). After `set -u` and SRC and BUILD:
#
#   . "$SRC/tests/system/lib/printer_app_prologue.sh" NAME
#
# defines log (lines start "NAME: "), bad (counts a failure in $failures)
# and die (ends the test; it shows the last lines of the server's log and,
# where private_cupsd.sh is sourced, of the private cupsd's error_log), sets
# failures=0 and T= (empty until app_test_folder), and ends the test as
# skipped (status 77) when zl-printer-app is not built.
#
# The test's own checks before its folder (tools, root, a namespace it
# re-executes itself in) come next:
#
#   app_test_need_root WHY
#
# ends the test as skipped unless it runs as root;
#
#   app_test_unshare VAR WHAT "UNSHARE-OPTIONS" "$@"
#
# runs the test again (with the test's own arguments) inside the namespaces
# that `unshare UNSHARE-OPTIONS` makes, once: VAR is set in the run inside,
# where the function returns at once; the test is skipped where no such
# namespace can be made ("no WHAT can be made here"). Then
#
#   app_test_folder [--open] SUFFIX [CLEANUP]
#
# sets the exit trap (CLEANUP, a function of the test, first; then the
# server is stopped and $T removed, or kept and named when ZL_APP_KEEP is
# set), makes T=/tmp/zl-printer-app-SUFFIX.XXXXXX (mode 700; with --open
# 755, for the other accounts that a test runs, such as cupsd's filters)
# and sources printer_app_lib.sh.
# A CLEANUP whose steps must come after the server's end calls app_stop
# first itself (app_stop does nothing the second time).

APP_TEST_NAME=${1:?test name}
APP_TEST_CLEANUP=
T=
. "$(dirname "${BASH_SOURCE[0]}")/test_report.sh" "$APP_TEST_NAME"

test_on_die() {
    if [ -n "$T" ]; then
        [ -f "$T/app.log" ] && { echo "---- last log lines:" >&2; tail -n 40 "$T/app.log" >&2; }
        declare -F cupsd_error_tail >/dev/null && cupsd_error_tail "$T/cups" 40
    fi
}

if [ ! -x "$BUILD/zl-printer-app" ]; then
    echo "$APP_TEST_NAME: zl-printer-app is not built (no PAPPL): skipped"
    exit 77
fi

app_test_need_root() {
    [ "$(id -u)" -eq 0 ] && return 0
    echo "$APP_TEST_NAME: needs root ($1): skipped"
    exit 77
}

app_test_unshare() {
    local var=$1 what=$2 options=$3
    shift 3
    [ -n "${!var:-}" ] && return 0
    if ! unshare $options true 2>/dev/null; then
        echo "$APP_TEST_NAME: no $what can be made here: skipped"
        exit 77
    fi
    export "$var=1"
    exec unshare $options bash "$0" "$@"
}

app_test_cleanup() {
    [ -n "$APP_TEST_CLEANUP" ] && "$APP_TEST_CLEANUP"
    declare -F app_stop >/dev/null && app_stop
    if [ -n "$T" ] && [ -z "${ZL_APP_KEEP:-}" ]; then
        rm -rf "$T"
    elif [ -n "$T" ]; then
        echo "$APP_TEST_NAME: kept $T" >&2
    fi
}

app_test_folder() {
    local open=
    [ "$1" = --open ] && { open=1; shift; }
    APP_TEST_CLEANUP=${2:-}
    trap app_test_cleanup EXIT
    trap 'exit 1' INT TERM HUP
    T=$(mktemp -d "/tmp/zl-printer-app${1:+-$1}.XXXXXX") || die "no temporary folder"
    [ -z "$open" ] || chmod 755 "$T" || die "cannot open $T"
    . "$SRC/tests/system/lib/printer_app_lib.sh"
}
