# A private cupsd for the tests and the package check (sourced, not run).
#
# cupsd_accounts: the accounts cupsd runs filters under. cupsd never runs
# filters as root, so as root they are Debian's printing account lp (group
# lp, system group root); otherwise the account running. Sets RUN_USER,
# RUN_GROUP and SYSTEM_GROUP.
#
# cupsd_start DIR LIMIT [LINE...]: writes DIR/cupsd.conf and
# DIR/cups-files.conf — a local socket DIR/cups.sock only, no browsing, no
# web interface, every operation allowed to every client, no file: devices;
# ServerRoot DIR/root, the spool, cache, state and logs below DIR — adds
# LINE... to cups-files.conf (ServerBin, DataDir), starts cupsd in the
# foreground under `timeout LIMIT` (so that it can never outlive the
# caller) and waits up to 30 seconds for it to answer. Sets CUPSD_SOCK,
# CUPSD_WRAPPER_PID and CUPSD_PID, exports CUPS_SERVER.
#
# cupsd_stop DIR: ends it, by the process id in DIR/state/cupsd.pid, then
# the time-limit wrapper by its own id. Harmless when it was never started.
#
# cupsd_error_tail DIR N: the last N lines of its error_log, on standard
# error (for the callers' die).
#
# Needs the function die.

CUPSD_SOCK=
CUPSD_WRAPPER_PID=
CUPSD_PID=

cupsd_accounts() {
    if [ "$(id -u)" -eq 0 ]; then
        RUN_USER=lp RUN_GROUP=lp SYSTEM_GROUP=root
        getent passwd "$RUN_USER" >/dev/null || die "no account $RUN_USER for cupsd's filters"
        getent group "$RUN_GROUP" >/dev/null || die "no group $RUN_GROUP for cupsd's filters"
    else
        RUN_USER=$(id -un) RUN_GROUP=$(id -gn) SYSTEM_GROUP=$(id -gn)
    fi
}

cupsd_start() {
    local dir=$1 limit=$2 line up
    shift 2
    [ -n "${RUN_USER:-}" ] || cupsd_accounts
    mkdir -p "$dir/root/ppd" "$dir/spool/tmp" "$dir/log" "$dir/cache" "$dir/state" ||
        die "cannot make the private cupsd's folders in $dir"
    chmod 755 "$dir" "$dir/root" "$dir/root/ppd" "$dir/spool" "$dir/spool/tmp" "$dir/log" \
        "$dir/cache" "$dir/state"
    CUPSD_SOCK=$dir/cups.sock
    cat > "$dir/cupsd.conf" <<EOF
LogLevel debug
MaxLogSize 0
Listen $CUPSD_SOCK
Browsing Off
BrowseLocalProtocols none
DefaultAuthType None
WebInterface No
JobRetryLimit 0
PreserveJobHistory Yes
<Location />
  Order allow,deny
  Allow all
</Location>
<Location /admin>
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
EOF
    {
        cat <<EOF
ServerRoot $dir/root
RequestRoot $dir/spool
TempDir $dir/spool/tmp
CacheDir $dir/cache
StateDir $dir/state
AccessLog $dir/log/access_log
ErrorLog $dir/log/error_log
PageLog $dir/log/page_log
User $RUN_USER
Group $RUN_GROUP
SystemGroup $SYSTEM_GROUP
FileDevice No
Printcap $dir/state/printcap
EOF
        for line in "$@"; do echo "$line"; done
    } > "$dir/cups-files.conf"
    export CUPS_SERVER=$CUPSD_SOCK
    unset CUPS_ENCRYPTION CUPS_USER LPDEST PRINTER

    timeout -s TERM "$limit" cupsd -f -c "$dir/cupsd.conf" -s "$dir/cups-files.conf" \
        > "$dir/log/cupsd.out" 2>&1 &
    CUPSD_WRAPPER_PID=$!
    up=
    for _ in $(seq 1 150); do
        kill -0 "$CUPSD_WRAPPER_PID" 2>/dev/null || die "cupsd did not start: $(cat "$dir/log/cupsd.out")"
        if [ -S "$CUPSD_SOCK" ] && timeout 10 lpstat -r 2>/dev/null | grep -q "scheduler is running"; then
            up=1
            break
        fi
        sleep 0.2
    done
    [ -n "$up" ] || die "cupsd did not answer within 30 seconds"
    CUPSD_PID=$(cat "$dir/state/cupsd.pid" 2>/dev/null)
    [ -n "$CUPSD_PID" ] || die "cupsd wrote no process id"
}

cupsd_stop() {
    local dir=$1 pid
    if [ -f "$dir/state/cupsd.pid" ]; then
        pid=$(cat "$dir/state/cupsd.pid" 2>/dev/null)
        [ -n "$pid" ] && CUPSD_PID=$pid
    fi
    [ -n "$CUPSD_PID" ] && kill -TERM "$CUPSD_PID" 2>/dev/null
    if [ -n "$CUPSD_WRAPPER_PID" ]; then
        # The wrapper ends with cupsd; make sure, by its own id.
        for _ in $(seq 1 50); do
            kill -0 "$CUPSD_WRAPPER_PID" 2>/dev/null || break
            sleep 0.1
        done
        kill -TERM "$CUPSD_WRAPPER_PID" 2>/dev/null
        wait "$CUPSD_WRAPPER_PID" 2>/dev/null
    fi
    CUPSD_PID= CUPSD_WRAPPER_PID=
}

cupsd_error_tail() {
    if [ -f "$1/log/error_log" ]; then
        echo "---- last lines of the private cupsd's error_log:" >&2
        tail -n "$2" "$1/log/error_log" >&2
    fi
}
