#!/bin/bash
# Who may do what in the printer application, through the real server.
#
# The test runs in a mount and host-name namespace of its own (a tmpfs on
# /run and /var/lib, a copy of /etc/hostname): the server's local socket,
# the state of a server that a sub-command starts and any host-name change
# stay inside it. zl-printer-app runs as root, with its default listeners
# (every address, port 8631) in a network namespace of its own
# ("zlh3s<pid>"); the attacker's client is in a second one ("zlh3c<pid>"),
# joined to the first by a veth pair whose addresses exist only inside the
# two namespaces. A local account is "nobody" (setpriv).
#
#  1. web administration: from the other host every administrative page
#     (network, security, printing defaults, media, ZL Settings, the
#     printer's own actions) is refused without "web-remote", and with it
#     while no access password is set; the first password is set from the
#     local host only; with web-remote and the password the other host logs
#     in and changes the ZL settings. On the local host, root administers,
#     "nobody" does not.
#  2. jobs and the local socket: other users see "(hidden)" for job names,
#     users and hosts; a job is canceled, held or released by its owner
#     (its user, from its host) or an administrator only; "nobody" can not
#     administer over loopback IPP nor over the root server's local socket,
#     root can (the sub-commands).
#  3. a sub-command with no server running: the listing ones start none; the
#     server that "add" starts listens on the local socket only and ends by
#     itself when idle.
#
# Usage: printer_app_access_test.sh <source-dir> <build-dir>

set -u
SRC=$(cd "${1:?source dir}" && pwd)
BUILD=$(cd "${2:?build dir}" && pwd)
. "$SRC/tests/system/lib/printer_app_prologue.sh" printer_app_access

app_test_need_root "namespaces, a second account"
for tool in ip unshare setpriv curl ipptool mount; do
    command -v "$tool" >/dev/null 2>&1 || die "$tool is not installed"
done

# Into a mount and host-name namespace of its own, once.
app_test_unshare ZLH3_INSIDE "mount namespace" "--mount --uts --propagation private" "$@"
mount -t tmpfs -o mode=0755 zlh3run /run || die "no tmpfs on /run"
mount -t tmpfs -o mode=0755 zlh3lib /var/lib || die "no tmpfs on /var/lib"
hostname zlh3-test
HOSTS=$(mktemp /run/hostname.XXXXXX) && echo zlh3-test > "$HOSTS" && mount --bind "$HOSTS" /etc/hostname ||
    die "no private /etc/hostname"

NS_S=zlh3s$$
NS_C=zlh3c$$
NS_P=zlh3p$$
ADDR_S=10.213.3.1
ADDR_C=10.213.3.2
PORT=8631
MARK=zlh3-$$-$RANDOM
APP_PID=

# The servers that sub-commands started (found by the mark in their environment).
private_servers() {
    local e
    for e in /proc/[0-9]*/environ; do
        grep -qxzs "ZLH3_MARK=$MARK" "$e" && basename "$(dirname "$e")"
    done
}

test_cleanup() {
    app_stop
    local pid
    for pid in $(private_servers); do kill -KILL "$pid" 2>/dev/null; done
    ip netns del "$NS_C" 2>/dev/null
    ip netns del "$NS_S" 2>/dev/null
    ip netns del "$NS_P" 2>/dev/null
}
app_test_folder access test_cleanup
chmod 711 "$T"
chmod 755 "$T/req"
mkdir -p "$T/web"

ip netns add "$NS_S" && ip netns add "$NS_C" || die "no network namespace can be made"
ip link add "$NS_S" type veth peer name "$NS_C" || die "no veth pair"
ip link set "$NS_S" netns "$NS_S" && ip link set "$NS_C" netns "$NS_C" || die "veth not moved"
ip -n "$NS_S" addr add "$ADDR_S/24" dev "$NS_S" && ip -n "$NS_C" addr add "$ADDR_C/24" dev "$NS_C" ||
    die "no veth addresses"
for ns in "$NS_S" "$NS_C"; do
    ip -n "$ns" link set lo up && ip -n "$ns" link set "$ns" up || die "links not up in $ns"
done
log "server namespace $NS_S ($ADDR_S), attacker namespace $NS_C ($ADDR_C)"

on_server() { ip netns exec "$NS_S" "$@"; }
remote() { ip netns exec "$NS_C" "$@"; }
as_nobody() { ip netns exec "$NS_S" setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"; }
LOCAL=http://127.0.0.1:$PORT
REMOTE=http://$ADDR_S:$PORT
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0

# server_start [server-options]: the server with its default listeners.
server_start() {
    ZL_PPD_DIR=$T/ppd ip netns exec "$NS_S" timeout -s TERM 300 "$APP" server -o state-directory="$T/state" \
        -o log-level=debug -o log-file="$T/app.log" -o server-options="${1:-no-tls}" \
        > "$T/app.out" 2>&1 &
    APP_PID=$!
    for _ in $(seq 1 100); do
        kill -0 "$APP_PID" 2>/dev/null || { cat "$T/app.out" >&2; die "zl-printer-app did not start"; }
        on_server ipptool -T 2 "ipp://127.0.0.1:$PORT/ipp/system" "$T/req/system.test" >/dev/null 2>&1 &&
            return 0
        sleep 0.1
    done
    die "zl-printer-app did not answer"
}

# web WHO METHOD URL [curl args...]: the HTTP status; the body in $T/web/body.
web() {
    local who=$1 method=$2 url=$3
    shift 3
    local run=on_server
    [ "$who" = remote ] && run=remote
    [ "$who" = nobody ] && run=as_nobody
    $run curl -s -m 30 -o "$T/web/body" -w '%{http_code}' -X "$method" "$@" "$url" 2>/dev/null
}

# session WHO URL [curl args]: the form's session token as that client gets it.
session() {
    web "$1" GET "$2" "${@:3}" > /dev/null
    sed -n 's/.*name="session" value="\([^"]*\)".*/\1/p' "$T/web/body" | head -n 1
}

ipp_file() {
    # ipp_file NAME OPERATION [ATTR-LINES...]: a request file for ipptool.
    local name=$1 op=$2
    shift 2
    {
        echo '{'
        echo "  OPERATION $op"
        echo '  GROUP operation-attributes-tag'
        echo '  ATTR charset attributes-charset utf-8'
        echo '  ATTR naturalLanguage attributes-natural-language en'
        echo '  ATTR uri printer-uri $uri'
        echo '  ATTR name requesting-user-name $requser'
        local a
        for a in "$@"; do echo "  $a"; done
        echo '}'
    } > "$T/req/$name.test"
    chmod 644 "$T/req/$name.test"
}
ipp_file create Create-Job 'ATTR name job-name $name'
ipp_file jobs Get-Jobs 'ATTR keyword which-jobs all' 'ATTR keyword requested-attributes all'
ipp_file cancel Cancel-Job 'ATTR integer job-id $jobid'
ipp_file hold Hold-Job 'ATTR integer job-id $jobid'
ipp_file release Release-Job 'ATTR integer job-id $jobid'
ipp_file jobattrs Get-Job-Attributes 'ATTR integer job-id $jobid'
ipp_file quality Set-Printer-Attributes 'GROUP printer-attributes-tag' 'ATTR enum print-quality-default $name'
ipp_file pause Pause-Printer
ipp_file printer Get-Printer-Attributes
chmod 644 "$T/req/system.test"

# ipp WHO USER FILE [-d NAME=VALUE...]: ipptool's verbose output.
ipp() {
    local who=$1 user=$2 file=$3 host=127.0.0.1 run=on_server
    shift 3
    [ "$who" = remote ] && run=remote && host=$ADDR_S
    [ "$who" = nobody ] && run=as_nobody
    $run timeout 30 ipptool -tv -d requser="$user" "$@" "ipp://$host:$PORT/ipp/print/lp1" "$T/req/$file.test" 2>&1
}
status_of() { sed -n 's/^ *status-code = \([a-z-]*\).*/\1/p' | head -n 1; }
job_state() { ipp local root jobattrs -d jobid="$1" | sed -n 's/^ *job-state (enum) = //p' | head -n 1; }

# --- the server with the default options ---------------------------------
server_start
on_server "$APP" add -u "ipp://127.0.0.1:$PORT" -d lp1 -m zl_color_laser -v "file://$T/out" \
    > "$T/add.out" 2>&1 || die "add lp1 failed: $(cat "$T/add.out")"

# 1. Web administration from the other host and from local accounts.
for page in /network /security /lp1/zl /lp1/printing /lp1/media /lp1/delete /addprinter; do
    code=$(web remote GET "$REMOTE$page")
    [ "$code" = 403 ] || bad "remote GET $page: HTTP $code, expected 403"
done
code=$(web remote GET "$REMOTE/")
[ "$code" = 200 ] || bad "remote GET /: HTTP $code, expected the status page (200)"
token=$(session local "$LOCAL/network")
[ -n "$token" ] || bad "local root: no form on the network page"
code=$(web remote POST "$REMOTE/network" --data-urlencode "session=$token" --data "hostname=zlh3-evil")
[ "$code" = 403 ] || bad "remote POST /network: HTTP $code, expected 403"
[ "$(on_server uname -n)" = zlh3-test ] && [ "$(cat /etc/hostname)" = zlh3-test ] ||
    bad "the host name was changed from the other host: $(on_server uname -n)"
code=$(web remote POST "$REMOTE/security" --data "session=x&new_password=Zlh3-Evil1&new_password2=Zlh3-Evil1")
[ "$code" = 403 ] || bad "remote POST /security: HTTP $code, expected 403"
for who in remote nobody; do
    base=$REMOTE
    [ "$who" = nobody ] && base=$LOCAL
    code=$(web "$who" POST "$base/lp1" --data "session=x&action=hold-new-jobs")
    [ "$code" = 403 ] || bad "$who POST /lp1 (hold new jobs): HTTP $code, expected 403"
done
ipp local root printer | grep -q 'hold-new-jobs' && bad "new jobs are held after the refused form"
code=$(web nobody GET "$LOCAL/network")
[ "$code" = 403 ] || bad "nobody on loopback GET /network: HTTP $code, expected 403"
# The account behind an IPv6 loopback connection too.
if [ "$(web local GET "http://[::1]:$PORT/" -g)" = 200 ]; then
    code=$(web local GET "http://[::1]:$PORT/network" -g)
    [ "$code" = 200 ] || bad "local root on ::1 GET /network: HTTP $code, expected 200"
    code=$(web nobody GET "http://[::1]:$PORT/network" -g)
    [ "$code" = 403 ] || bad "nobody on ::1 GET /network: HTTP $code, expected 403"
else
    log "no IPv6 loopback here: the ::1 cases are not run"
fi
code=$(web local GET "$LOCAL/lp1/zl")
[ "$code" = 200 ] && grep -q 'name="zl-toner-save"' "$T/web/body" ||
    bad "local root GET /lp1/zl: HTTP $code, no settings form"
log "web pages refused from $ADDR_C and from nobody, served to local root"

# 2. Jobs of other users, from other hosts and local accounts.
ipp local alice create -d name=alice-job > "$T/req/c1.out"
J1=$(sed -n 's/^ *job-id (integer) = //p' "$T/req/c1.out" | head -n 1)
ipp remote bob create -d name=bob-job > "$T/req/c2.out"
J2=$(sed -n 's/^ *job-id (integer) = //p' "$T/req/c2.out" | head -n 1)
[ -n "$J1" ] && [ -n "$J2" ] || die "jobs not created: $(cat "$T/req/c1.out" "$T/req/c2.out")"
S1=$(job_state "$J1")

# who user: the job names that user sees in Get-Jobs.
names_seen() { ipp "$1" "$2" jobs | sed -n 's/^ *job-name (nameWithoutLanguage) = //p' | sort | tr '\n' ' '; }
check_names() {
    local who=$1 user=$2 want=$3 got
    got=$(names_seen "$who" "$user")
    [ "$got" = "$want" ] || bad "$who as $user sees job names '$got', expected '$want'"
}
check_names remote mallory '(hidden) (hidden) '
check_names remote bob '(hidden) bob-job '
check_names remote alice '(hidden) (hidden) '
check_names nobody alice '(hidden) (hidden) '
check_names local mallory 'alice-job bob-job '
ipp remote mallory jobs | grep -q 'job-originating-user-name (nameWithoutLanguage) = \(alice\|bob\)' &&
    bad "remote mallory sees the jobs' users"
ipp remote mallory jobs | grep -q "job-originating-host-name.*$ADDR_C" && bad "remote mallory sees the jobs' hosts"
ipp remote bob jobattrs -d jobid="$J2" | grep -q "job-originating-host-name (nameWithoutLanguage) = $ADDR_C" ||
    bad "bob's job does not record the host it came from"

# who user operation job expected-status
while read -r who user op job want; do
    [ -z "$who" ] && continue
    id=$J1
    [ "$job" = J2 ] && id=$J2
    got=$(ipp "$who" "$user" "$op" -d jobid="$id" | status_of)
    [ "$got" = "$want" ] || bad "$who as $user: $op of $job: $got, expected $want"
done <<'EOF'
remote mallory cancel J1 client-error-not-authorized
remote alice cancel J1 client-error-not-authorized
remote mallory hold J2 client-error-not-authorized
remote mallory cancel J2 client-error-not-authorized
nobody alice cancel J1 client-error-not-authorized
nobody alice hold J1 client-error-not-authorized
remote bob hold J2 successful-ok
remote bob release J2 successful-ok
remote bob cancel J2 successful-ok
EOF
# A local account's job is its account's, whatever name the request gives.
ipp nobody alice create -d name=nobody-job > "$T/req/c3.out"
J3=$(sed -n 's/^ *job-id (integer) = //p' "$T/req/c3.out" | head -n 1)
ipp local root jobattrs -d jobid="$J3" | grep -q 'job-originating-user-name (nameWithoutLanguage) = nobody$' ||
    bad "nobody's job (claiming alice) is not nobody's"
got=$(ipp nobody alice cancel -d jobid="$J3" | status_of)
[ "$got" = successful-ok ] || bad "nobody could not cancel its own job: $got"
[ "$(job_state "$J1")" = "$S1" ] || bad "job $J1 is $(job_state "$J1") after the refused requests"
[ "$(job_state "$J2")" = canceled ] || bad "job $J2 is $(job_state "$J2"), its owner canceled it"

# Administration over IPP: loopback and the other host.
while read -r who op value want; do
    got=$(ipp "$who" mallory "$op" -d name="$value" | status_of)
    [ "$got" = "$want" ] || bad "$who: $op: $got, expected $want"
done <<'EOF'
remote quality 3 client-error-forbidden
nobody quality 3 client-error-forbidden
nobody pause - client-error-forbidden
local quality 5 successful-ok
EOF
ipp local root printer | grep -q 'print-quality-default (enum) = high' ||
    bad "root's Set-Printer-Attributes did not take"
ipp local root printer | grep -q 'printer-state (enum) = idle' || bad "the printer is not idle after the refused pause"

# Administration over the root server's local socket: the sub-commands.
out=$(as_nobody env TMPDIR="$T/web" ZLH3_MARK="$MARK" "$APP" delete -d lp1 2>&1) && bad "nobody deleted the printer: $out"
out=$(as_nobody env TMPDIR="$T/web" ZLH3_MARK="$MARK" "$APP" cancel -d lp1 -j "$J1" 2>&1) && bad "nobody canceled job $J1: $out"
out=$(as_nobody env TMPDIR="$T/web" ZLH3_MARK="$MARK" "$APP" jobs -d lp1 2>&1)
grep -q '(hidden)' <<< "$out" && ! grep -q 'alice' <<< "$out" ||
    bad "nobody's job list over the local socket: $out"
out=$(on_server "$APP" jobs -d lp1 2>&1)
grep -q "^$J1 .*alice .*alice-job" <<< "$out" || bad "root's job list over the local socket: $out"
on_server "$APP" modify -d lp1 -o print-quality=draft > "$T/web/modify.out" 2>&1 ||
    bad "root's modify over the local socket failed: $(cat "$T/web/modify.out")"
on_server "$APP" cancel -d lp1 -j "$J1" > "$T/web/cancel.out" 2>&1 ||
    bad "root's cancel over the local socket failed: $(cat "$T/web/cancel.out")"
[ "$(job_state "$J1")" = canceled ] || bad "job $J1 is $(job_state "$J1") after root canceled it"
ipp local root printer | grep -q 'print-quality-default (enum) = draft' ||
    bad "root's modify did not take"
log "jobs and administration: owners and root only"

# --- web-remote on: the password first, from the local host --------------
app_stop
server_start no-tls,web-remote
code=$(web remote GET "$REMOTE/lp1/zl")
[ "$code" = 403 ] || bad "web-remote, no password: remote GET /lp1/zl: HTTP $code, expected 403"
code=$(web remote POST "$REMOTE/security" --data "session=x&new_password=Zlh3-Evil1&new_password2=Zlh3-Evil1")
[ "$code" = 403 ] || bad "web-remote, no password: remote POST /security: HTTP $code, expected 403"
PASS=Zlh3-Pass1
token=$(session local "$LOCAL/security")
code=$(web local POST "$LOCAL/security" --data-urlencode "session=$token" \
    --data "new_password=$PASS&new_password2=$PASS")
[ "$code" = 200 ] || bad "local root could not set the access password: HTTP $code"
code=$(web remote GET "$REMOTE/lp1/zl")
[ "$code" = 200 ] && grep -q 'name="password"' "$T/web/body" ||
    bad "web-remote with a password: remote GET /lp1/zl: HTTP $code, expected the login form"
# PAPPL's login cookie is marked "secure": curl sends it over plain HTTP
# only when told to.
token=$(session remote "$REMOTE/lp1/zl")
code=$(web remote POST "$REMOTE/lp1/zl" -D "$T/web/headers" --data-urlencode "session=$token" \
    --data "password=$PASS")
grep -q 'name="zl-toner-save"' "$T/web/body" || bad "the remote login did not show the ZL settings: HTTP $code"
cookie=$(sed -n 's/^Set-Cookie: \(auth=[^;]*\);.*/\1/p' "$T/web/headers" | head -n 1)
token=$(sed -n 's/.*name="session" value="\([^"]*\)".*/\1/p' "$T/web/body" | head -n 1)
code=$(web remote POST "$REMOTE/lp1/zl" -H "Cookie: $cookie" --data-urlencode "session=$token" \
    --data "zl-toner-save=true")
ipp local root printer | grep -q 'zl-toner-save-default (boolean) = true' ||
    bad "the logged-in remote change of the ZL settings did not take (HTTP $code: $(grep -o 'banner">[^<]*' "$T/web/body"))"
code=$(web remote POST "$REMOTE/lp1/zl" --data-urlencode "session=$token" --data "zl-toner-save=false")
ipp local root printer | grep -q 'zl-toner-save-default (boolean) = true' ||
    bad "a remote change without the login took (HTTP $code)"
log "web-remote: refused until the local host set a password, then a remote login"
app_stop

# --- 3. sub-commands with no server running ------------------------------
ip netns add "$NS_P" && ip netns exec "$NS_P" ip link set lo up || die "no namespace $NS_P"
# sub ARGS...: a sub-command with its output in $out (through a file: a
# server that it starts may keep its standard output open).
sub() {
    ZLH3_MARK=$MARK ZL_PPD_DIR=$T/ppd ip netns exec "$NS_P" timeout 60 "$APP" "$@" > "$T/web/sub.out" 2>&1
    local rc=$?
    out=$(cat "$T/web/sub.out")
    return $rc
}
[ -e /run/zl-printer-app.sock ] && rm -f /run/zl-printer-app.sock
for listing in printers jobs default; do
    sub "$listing" && bad "$listing succeeded with no server: $out"
    grep -q 'No server is running' <<< "$out" || bad "$listing with no server: '$out'"
    [ -z "$(private_servers)" ] || bad "$listing started a server"
done
sub add -d x -m zl_color_laser -v "file://$T/out" || bad "add with no server failed: $out"
pid=$(private_servers | head -n 1)
if [ -z "$pid" ]; then
    bad "add started no server"
else
    listening=$(ip netns exec "$NS_P" ss -Hltn 2>/dev/null)
    [ -z "$listening" ] || bad "the server that add started listens on: $listening"
    sub printers
    grep -q '^x' <<< "$out" || bad "printers over the local socket: '$out'"
    for _ in $(seq 1 900); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then
        bad "the server that add started is still running after 90 s"
    else
        log "add started a local-socket server ($pid); it ended when idle"
    fi
fi

if [ "$failures" -ne 0 ]; then
    echo "printer_app_access: $failures failure(s); the server's log: $T/app.log" >&2
    ZL_APP_KEEP=1
    exit 1
fi
log "all passed"
