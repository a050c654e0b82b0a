#!/bin/bash
# A bounded IPP request fuzzer against the real server (loopback only):
# mutated valid requests (Print-Job, Create-Job, Send-Document,
# Get-Printer-Attributes, Set-Printer-Attributes, Validate-Job) from a fixed
# seed, sent by printer_app_ipp.py. The server must stay up, answer a
# Get-Printer-Attributes after every 50 requests and at the end, answer every
# request within 30 s, and print a
# job afterwards; its memory (RSS) before and after is printed and may grow
# by a generous bound only. A failing run leaves its inputs in
# <build>/test-artifacts/ipp-fuzz/ (replay one with printer_app_ipp.py's
# send of the same bytes, or rerun with the seed).
#
# The normal build sends up to 3,000 requests (20 s); the sanitizer build
# (ZL_SANITIZE=ON, where a fault is caught when it happens) up to 20,000
# in 60 s. ZL_FUZZ_SEED, ZL_FUZZ_COUNT and ZL_FUZZ_SECONDS override.
#
# Usage: printer_app_ipp_fuzz_test.sh <source-dir> <build-dir>

set -u
SRC=$(cd "${1:?source dir}" && pwd)
BUILD=$(cd "${2:?build dir}" && pwd)
. "$SRC/tests/system/lib/printer_app_prologue.sh" printer_app_ipp_fuzz

bad() { echo "FAIL: $*" >&2; exit 1; }

command -v python3 >/dev/null 2>&1 || die "python3 is not installed"

app_test_folder fuzz

if grep -q '^ZL_SANITIZE:BOOL=ON' "$BUILD/CMakeCache.txt" 2>/dev/null; then
    count=${ZL_FUZZ_COUNT:-20000} seconds=${ZL_FUZZ_SECONDS:-60}
else
    count=${ZL_FUZZ_COUNT:-3000} seconds=${ZL_FUZZ_SECONDS:-20}
fi
seed=${ZL_FUZZ_SEED:-20261219}

app_start
app_add fuzz zl_color_laser
app_add after zl_color_laser
"$RASTERGEN" --pwg --letter --dpi 300 "$T/docs/page.pwg" > "$T/rastergen.out" 2>&1 ||
    die "zlrastergen failed: $(cat "$T/rastergen.out")"

# The server itself (app_start runs it under timeout).
server=$(ps -o pid= --ppid "$APP_PID" | tr -d ' ' | head -n 1)
[ -n "$server" ] || server=$APP_PID
python3 "$SRC/tests/system/lib/printer_app_ipp.py" fuzz "$APP_PORT" fuzz "$server" \
    "$BUILD/test-artifacts/ipp-fuzz" "$count" "$seconds" "$seed" > "$T/fuzz.out" 2>&1
status=$?
sed 's/^/printer_app_ipp_fuzz: /' "$T/fuzz.out"
[ "$status" -eq 0 ] || die "the fuzzer found a fault (seed $seed)"
kill -0 "$APP_PID" 2>/dev/null || die "the server ended"

# Memory back to its level: growth bounded by what the jobs the fuzzer made
# may hold, generously (the sanitizer's quarantine keeps freed memory).
read -r before after < <(sed -n 's/.*before \([0-9]*\) KiB, after \([0-9]*\) KiB.*/\1 \2/p' "$T/fuzz.out")
limit=$((256 * 1024))
grep -q '^ZL_SANITIZE:BOOL=ON' "$BUILD/CMakeCache.txt" 2>/dev/null && limit=$((1024 * 1024))
[ -n "${before:-}" ] && [ -n "${after:-}" ] || die "the server's memory was not measured"
[ $((after - before)) -le "$limit" ] ||
    die "the server's memory grew from $before KiB to $after KiB (bound $limit KiB)"

id=$(submit after after-fuzz image/pwg-raster "$T/docs/page.pwg")
[ -n "$id" ] || die "no job is accepted after the run: $(grep -m1 status-code "$T/req/after-fuzz.out")"
wait_job after "$id" && [ "$JOB_STATE" = completed ] ||
    die "the job after the run did not complete: ${JOB_STATE:-} ${JOB_MESSAGE:-}"
log "a job prints after the run"
