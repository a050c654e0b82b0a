#!/bin/bash
# Installs the Debian package on this machine and checks it the way an
# administrator uses it, then removes and purges it and checks that nothing
# of it is left:
#
#  1. a private cupsd (local socket, its own configuration, CUPS's installed
#     programs) runs before the package is installed, so the checks show that
#     CUPS takes the new driver without a restart;
#  0. lintian, Debian's package checker, finds no error and no warning in
#     the package (install/debian/lintian-overrides gives the reason of each
#     tag it overrides);
#  2. `apt-get install ./<package>.deb`; the package's files are where
#     `cmake --install` puts them, the caches folder belongs to lp (0700),
#     `man` shows the installed manual pages;
#  3. `lpinfo -m` lists both PPDs; libcups's ppdLocalize gives the installed
#     PPDs' option texts in Japanese, German and French under each locale;
#  4. the installed filter prints the sample job (the two-page US Letter
#     raster of run-sample.sh) through that queue, and writes its debug file
#     into the caches folder as lp;
#  5. `apt-get remove`: no file of the package is left (its `dpkg -L` list
#     against the files after), the caches folder stays; `apt-get purge`:
#     the caches folder and the credential store in it are gone too, and
#     the printer application's state folder.
#
# Usage: tests/system/package_check.sh [<package>.deb], or its entry point
# scripts/check-package.sh (CI's last stage); without a package, it is
# built with scripts/build-package.sh. Not a ctest: it installs on this
# machine and must run alone. Runs as root, on a machine where the package
# is not installed yet: an installed one is purged first, and the purge at
# the end takes /var/cache/ZLRasterToPCL whoever made it.
set -u
cd "$(dirname "$0")/../.."
ROOT=$(pwd)
. ./scripts/build-root.sh
. ./tests/system/lib/private_cupsd.sh
PACKAGE=printer-driver-zlrastertopcl
CACHES=/var/cache/ZLRasterToPCL
APP_STATE=/var/lib/zl-printer-app
PPD_DIR=/usr/share/ppd/ZLRasterToPCL
SERVERBIN=$(cups-config --serverbin 2>/dev/null || echo /usr/lib/cups)
FILTER=$SERVERBIN/filter/ZLRasterToPCL
JOB_TIMEOUT=120

. ./tests/system/lib/test_report.sh check-package
T=
test_on_die() { [ -n "$T" ] && cupsd_error_tail "$T" 40; }
cleanup() {
    [ -n "$T" ] && cupsd_stop "$T"
    # The package never stays behind a failed check.
    if dpkg-query -W -f='${Status}' "$PACKAGE" 2>/dev/null | grep -qv "not-installed"; then
        DEBIAN_FRONTEND=noninteractive timeout 120 apt-get purge -y "$PACKAGE" >/dev/null 2>&1
    fi
    # A state folder that was there before the check comes back.
    if [ -n "$T" ] && [ -d "$T/app-state-before" ] && [ ! -e "$APP_STATE" ]; then
        mv "$T/app-state-before" "$APP_STATE"
    fi
    if [ -n "$T" ] && [ -z "${ZL_CHECK_KEEP:-}" ]; then
        rm -rf "$T"
    elif [ -n "$T" ]; then
        echo "check-package: kept $T" >&2
    fi
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

[ "$(id -u)" -eq 0 ] || die "runs as root (it installs the package)"
for tool in apt-get dpkg dpkg-deb cupsd lp lpstat lpadmin lpinfo lintian man; do
    command -v "$tool" >/dev/null 2>&1 || die "$tool is not installed"
done
getent passwd lp >/dev/null || die "no account lp"

if [ $# -ge 1 ]; then
    DEB=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
    RASTERGEN=${ZL_RASTERGEN:-${PKG_BUILD_DIR:-$ZL_BUILD_ROOT/build-pkg}/zlrastergen}
else
    DEB=$(./scripts/build-package.sh | tail -n 1) || die "the package was not built"
    RASTERGEN=${PKG_BUILD_DIR:-$ZL_BUILD_ROOT/build-pkg}/zlrastergen
fi
[ -f "$DEB" ] || die "no package $DEB"
# The localization test of the test build (built here when missing).
L10N_TEST=${BUILD_DIR:-$ZL_BUILD_ROOT/build}/tests/ppd_l10n_test
if [ ! -x "$L10N_TEST" ]; then
    ./scripts/build.sh ppd_l10n_test > /dev/null || die "could not build ppd_l10n_test"
fi
[ -x "$L10N_TEST" ] || die "no $L10N_TEST"
[ -x "$RASTERGEN" ] || die "no raster generator $RASTERGEN (build the package folder first)"
log "package $DEB"

export DEBIAN_FRONTEND=noninteractive
if dpkg-query -W -f='${Status}' "$PACKAGE" 2>/dev/null | grep -qv "not-installed"; then
    log "purging the $PACKAGE left by an earlier run"
    timeout 120 apt-get purge -y "$PACKAGE" >/dev/null 2>&1 || die "could not purge the old $PACKAGE"
fi

T=$(mktemp -d /tmp/zl-check-package.XXXXXX) || die "no temporary folder"
chmod 755 "$T"
mkdir -p "$T/root/ppd" "$T/sbin/backend" "$T/sbin/driver" "$T/spool/tmp" "$T/log" "$T/cache" \
    "$T/state" "$T/capture" "$T/docs"

# The package's paths, and which of them this system has before the
# install (folders such as /usr/lib/cups that other packages own stay).
dpkg-deb -c "$DEB" | awk '{print $6}' | sed -e 's#^\./#/#' -e 's#/$##' | grep -v '^$' > "$T/contents"
grep -qx "$FILTER" "$T/contents" || die "the package has no $FILTER"
while read -r path; do
    [ -e "$path" ] && echo "$path"
done < "$T/contents" > "$T/existing-before"

# The purge removes the printer application's state folder: one that a
# server run as root left before the check is kept aside and put back.
if [ -e "$APP_STATE" ]; then
    mv "$APP_STATE" "$T/app-state-before" || die "could not keep $APP_STATE aside"
    log "kept the existing $APP_STATE aside"
fi

# ---------------------------------------------------------------------------
# 0. lintian: no error, no warning (overridden tags carry their reason in
# the package).

# (--show-overrides would count the overridden tags as found: the
# overrides are listed by a second run.)
if timeout 600 lintian --fail-on error,warning --display-level '>=warning' "$DEB" \
    > "$T/log/lintian" 2>&1; then
    log "lintian: no error, no warning"
    timeout 600 lintian --display-level '>=warning' --show-overrides "$DEB" 2>/dev/null |
        grep '^O:' | sed 's/^/check-package: lintian, overridden with its reason: /'
else
    cat "$T/log/lintian" >&2
    bad "lintian found errors or warnings in $DEB"
fi

# ---------------------------------------------------------------------------
# 1. A private cupsd over the system's CUPS programs: its filter folder is
# the system's, so the installed filter is the one it runs. Its own backend
# (a capture of the job's stream) and no driver programs, which could search
# the network when listing drivers.

for entry in "$SERVERBIN"/*; do
    name=$(basename "$entry")
    case $name in backend | driver) ;; *) ln -s "$entry" "$T/sbin/$name" ;; esac
done
cat > "$T/sbin/backend/zlcapture" <<'EOF'
#!/bin/sh
# zlcapture backend: zlcapture:<folder>
if [ $# -eq 0 ]; then
    echo 'direct zlcapture "Unknown" "ZL capture backend"'
    exit 0
fi
dir=${DEVICE_URI#zlcapture:}
if [ $# -ge 6 ]; then cat "$6"; else cat; fi > "$dir/job-$1.part" || exit 1
mv "$dir/job-$1.part" "$dir/job-$1.pcl"
EOF
chmod 700 "$T/sbin/backend/zlcapture"

cupsd_start "$T" 900 "ServerBin $T/sbin"
log "private cupsd $CUPSD_PID on $CUPSD_SOCK"
timeout 120 lpinfo -m > "$T/log/lpinfo-before" 2>&1 || die "lpinfo -m failed: $(cat "$T/log/lpinfo-before")"
grep -q 'ZLRasterToPCL' "$T/log/lpinfo-before" && die "lpinfo -m lists the PPDs before the install"

# ---------------------------------------------------------------------------
# 2. Install.

if ! timeout 300 apt-get install -y "$DEB" > "$T/log/install" 2>&1; then
    cat "$T/log/install" >&2
    die "apt-get install $DEB failed"
fi
log "installed: $(dpkg-query -W -f='${Package} ${Version}, depends on ${Depends}' "$PACKAGE")"
dpkg -L "$PACKAGE" | grep -v '^/\.$' > "$T/dpkg-L" || die "dpkg -L $PACKAGE failed"
log "dpkg -L: $(wc -l < "$T/dpkg-L") paths, $(while read -r p; do [ -f "$p" ] && echo "$p"; done < "$T/dpkg-L" | wc -l) files"
for f in "$FILTER" "$PPD_DIR/ZLColorLaser.ppd" "$PPD_DIR/ZLColorLaser-Dither.ppd" \
    /usr/share/ZLRasterToPCL/ccm/sRGB.ccm /usr/lib/ZLRasterToPCL/libzldither.so /usr/bin/zlpcl-inspect; do
    grep -qx "$f" "$T/dpkg-L" || bad "the package has no $f"
    [ -f "$f" ] || bad "$f is not installed"
done
[ -x "$FILTER" ] || bad "the installed filter is not executable"
[ -d "$SERVERBIN/filter/PlugIns" ] || bad "no plug-ins folder beside the installed filter"
cmp -s "$ROOT/ppd/ZLColorLaser.ppd" "$PPD_DIR/ZLColorLaser.ppd" || bad "the installed PPD is not the tree's"
depends=$(dpkg-query -W -f='${Depends}' "$PACKAGE")
for lib in libcups2 libcupsimage2 libc6; do
    echo "$depends" | grep -qE "(^|, )$lib( |,|$)" || bad "the package does not depend on $lib: $depends"
done
[ "$(stat -c '%U:%G %a' "$CACHES" 2>/dev/null)" = "lp:lp 700" ] ||
    bad "the caches folder is not lp's, mode 0700: $(stat -c '%U:%G %a' "$CACHES" 2>&1)"
grep -qx "$CACHES" "$T/dpkg-L" && bad "the caches folder is one of the package's files (remove would take it)"
# The printer application, when the package has it: its unit is installed,
# not enabled.
UNIT_FILE=$(grep -E '/systemd/system/[^/]+\.service$' "$T/dpkg-L" | head -n 1)
if [ -n "$UNIT_FILE" ]; then
    unit=$(basename "$UNIT_FILE")
    ls /etc/systemd/system/*.wants/"$unit" >/dev/null 2>&1 && bad "the install enabled $unit"
    log "printer application unit $UNIT_FILE, not enabled"
    exec_start=$(sed -n 's/^ExecStart=\([^ ]*\).*/\1/p' "$UNIT_FILE")
    [ -x "$exec_start" ] && grep -qx "$exec_start" "$T/dpkg-L" ||
        bad "$unit starts $exec_start, which is not the package's program"
    # It renders PDF documents with Ghostscript.
    echo "$depends" | grep -qE "(^|, )ghostscript( |,|$)" ||
        bad "the package has the printer application but does not depend on ghostscript: $depends"
    dpkg-query -W -f='${Description}' "$PACKAGE" | grep -q 'zl-printer-app' ||
        bad "the package's description does not name zl-printer-app"
    # Its state folder as a server run as root leaves it: purge takes it.
    install -d -m 0700 "$APP_STATE/spool"
    echo "# state" > "$APP_STATE/zl-printer-app.state"
else
    log "the package has no printer application"
fi
[ "$(cat "$T/state/cupsd.pid" 2>/dev/null)" = "$CUPSD_PID" ] && kill -0 "$CUPSD_PID" 2>/dev/null ||
    bad "cupsd did not keep running through the install"
# The manual pages, as an administrator reads them after the install.
pages="ZLRasterToPCL:8 zlpcl-inspect:1"
[ -n "$UNIT_FILE" ] && pages="zl-printer-app:8 $pages"
for entry in $pages; do
    name=${entry%:*} section=${entry##*:}
    grep -qx "/usr/share/man/man$section/$name.$section.gz" "$T/dpkg-L" ||
        bad "the package has no manual page $name($section)"
    if ! out=$(LC_ALL=C.UTF-8 MANWIDTH=80 timeout 60 man "$section" "$name" 2>&1); then
        bad "man $section $name: $out"
    elif ! echo "$out" | grep -q '^NAME'; then
        bad "man $section $name shows no page: $(echo "$out" | head -n 3)"
    else
        log "man $name:"
        echo "$out" | sed -n '1,/^SYNOPSIS/p' | grep -v '^$' | sed 's/^/    /'
    fi
done

# ---------------------------------------------------------------------------
# 3. CUPS lists the driver, and a queue is made with it by its model name.

timeout 120 lpinfo -m > "$T/log/lpinfo-m" 2>&1 || die "lpinfo -m failed: $(cat "$T/log/lpinfo-m")"
MODEL=lsb/usr/ZLRasterToPCL/ZLColorLaser.ppd
grep -qxF "$MODEL ZL Color Laser, ZLRasterToPCL" "$T/log/lpinfo-m" ||
    die "lpinfo -m does not list $MODEL: $(grep -i zl "$T/log/lpinfo-m")"
grep -qxF "lsb/usr/ZLRasterToPCL/ZLColorLaser-Dither.ppd ZL Color Laser Dithered, ZLRasterToPCL" \
    "$T/log/lpinfo-m" || bad "lpinfo -m does not list the dither PPD"
log "lpinfo -m: $(grep -c ZLRasterToPCL "$T/log/lpinfo-m") PPDs of the package"
# What the print dialogs show: the installed PPDs through libcups's
# ppdLocalize under each language's locale (tests/integration/ppd_l10n_test.cpp).
for locale in ja_JP.UTF-8 de_DE.UTF-8 fr_FR.UTF-8 C; do
    out=$(env -u LC_ALL -u LC_MESSAGES -u LANGUAGE LANG=$locale ZL_L10N_PPD_DIR=$PPD_DIR \
        timeout 60 "$L10N_TEST" --gtest_brief=1 2>&1) ||
        bad "LANG=$locale: the installed PPDs' texts are not those of the language: $out"
    log "LANG=$locale, installed PPDs through ppdLocalize: $(echo "$out" | grep -E 'PASSED|FAILED' | head -n 1)"
done

timeout 60 lpadmin -p zlpkg -E -v "zlcapture:$T/capture" -m "$MODEL" \
    -o printer-error-policy=abort-job > "$T/log/lpadmin" 2>&1 || die "lpadmin failed: $(cat "$T/log/lpadmin")"

# ---------------------------------------------------------------------------
# 4. The sample job through the installed filter.

"$RASTERGEN" --letter --dpi 600 --pattern bars --pages 2 "$T/docs/sample.ras" ||
    die "could not write the sample raster"
chmod 644 "$T/docs/sample.ras"

# print_job <title> [lp options]: sets JOB; the job's stream is
# capture/job-<JOB>.pcl unless the job writes its debug file instead.
print_job() {
    local title=$1 out waited=0
    shift
    out=$(timeout 60 lp -d zlpkg -t "$title" "$@" "$T/docs/sample.ras" 2>&1) || {
        bad "lp $*: $out"
        return 1
    }
    JOB=$(echo "$out" | sed -n 's/^request id is zlpkg-\([0-9]*\) .*/\1/p')
    [ -n "$JOB" ] || {
        bad "lp said: $out"
        return 1
    }
    while timeout 10 lpstat -W not-completed -o zlpkg 2>/dev/null | grep -q "^zlpkg-$JOB "; do
        sleep 0.5
        waited=$((waited + 1))
        [ "$waited" -lt $((JOB_TIMEOUT * 2)) ] || die "job $JOB did not finish within $JOB_TIMEOUT seconds"
    done
    if ! grep -q "\[Job $JOB\] PID [0-9]* ($T/sbin/filter/ZLRasterToPCL) exited with no errors" \
        "$T/log/error_log"; then
        grep "\[Job $JOB\]" "$T/log/error_log" | grep -v '\] envp\[' | tail -n 30 >&2
        bad "job $JOB ($*): the installed ZLRasterToPCL did not end well"
        return 1
    fi
    return 0
}
# The job's pages as the installed inspector reads them.
check_stream() {  # <file> <what>
    local list
    list=$(/usr/bin/zlpcl-inspect list "$1" 2>&1) || bad "$2: zlpcl-inspect list failed: $(echo "$list" | head -n 3)"
    echo "$list" | head -n 1 | grep -qE ', 2 pages$' || bad "$2: not a two-page job: $(echo "$list" | head -n 1)"
    echo "$list" | grep -q '^errors:' && bad "$2: the stream has errors"
    echo "$list" | grep -qF '@PJL JOB NAME="Package sample"' || bad "$2: no job name line"
    log "$2: $(echo "$list" | head -n 1)"
}

if print_job "Package sample"; then
    CAPTURE=$T/capture/job-$JOB.pcl
    if [ -f "$CAPTURE" ]; then
        check_stream "$CAPTURE" "job $JOB"
        grep -qE "^zlpkg [^ ]+ $JOB \[[^]]*\] total 2 " "$T/log/page_log" ||
            bad "job $JOB: CUPS did not count 2 pages"
    else
        bad "job $JOB: nothing captured"
    fi
fi
# The installed filter gives the same stream as the one of the build folder.
BUILT_FILTER=$(dirname "$RASTERGEN")/ZLRasterToPCL
if [ -x "$BUILT_FILTER" ]; then
    for which in installed built; do
        f=$FILTER
        [ "$which" = built ] && f=$BUILT_FILTER
        (export PPD=$PPD_DIR/ZLColorLaser.ppd; exec -a zlpkg "$f" 1 root "Package sample" 1 "" \
            "$T/docs/sample.ras") > "$T/capture/direct-$which.pcl" 2> "$T/log/direct-$which" ||
            bad "$f failed on the sample job: $(tail -n 3 "$T/log/direct-$which")"
    done
    # Byte for byte, but for the clock in the reception-time line.
    for which in installed built; do
        LC_ALL=C sed -E 's#ReceptionTime=[0-9:]{8} [0-9/]{10}#ReceptionTime=00:00:00 2000/01/01#' \
            "$T/capture/direct-$which.pcl" > "$T/capture/direct-$which.masked"
    done
    cmp -s "$T/capture/direct-installed.masked" "$T/capture/direct-built.masked" ||
        bad "the installed filter's stream differs from the built filter's"
fi

# The debug file: the filter writes it as lp into the caches folder the
# package made.
if print_job "Package sample" -o ZLOutputToFile=True; then
    DEBUG_FILE=$CACHES/__ZelOutput__.dat
    if [ -f "$DEBUG_FILE" ]; then
        [ "$(stat -c '%U %a' "$DEBUG_FILE")" = "lp 600" ] ||
            bad "the debug file is not lp's, mode 0600: $(stat -c '%U %a' "$DEBUG_FILE")"
        check_stream "$DEBUG_FILE" "debug file of job $JOB"
    else
        bad "job $JOB wrote no $DEBUG_FILE"
    fi
fi
# A remembered password, as the filter keeps it: the credential store in the
# caches folder, owner-only.
install -d -o lp -g lp -m 0700 "$CACHES/credentials"
printf 'secret' > "$CACHES/credentials/zlpkg+root"
chown lp:lp "$CACHES/credentials/zlpkg+root"
chmod 600 "$CACHES/credentials/zlpkg+root"
timeout 60 lpadmin -x zlpkg || bad "lpadmin -x zlpkg failed"

# ---------------------------------------------------------------------------
# 5. Remove, then purge.

# Paths of the package that must be gone: every file, and every folder that
# the system did not have before the install.
left_behind() {
    while read -r path; do
        if [ -e "$path" ] || [ -L "$path" ]; then
            # A folder that was there before, or a link to one (/lib on a
            # merged-/usr system), is the system's, not the package's.
            if [ -d "$path" ] && grep -qxF "$path" "$T/existing-before"; then
                continue
            fi
            echo "$path"
        fi
    done < "$T/dpkg-L"
}

timeout 300 apt-get remove -y "$PACKAGE" > "$T/log/remove" 2>&1 || {
    cat "$T/log/remove" >&2
    die "apt-get remove failed"
}
left=$(left_behind)
[ -z "$left" ] || bad "apt-get remove left: $(echo "$left" | tr '\n' ' ')"
status=$(dpkg-query -W -f='${Status}' "$PACKAGE" 2>/dev/null)
[ "$status" = "deinstall ok config-files" ] || bad "after remove the package is '$status'"
[ -d "$CACHES" ] && [ -f "$CACHES/credentials/zlpkg+root" ] ||
    bad "apt-get remove took the caches folder (only purge does)"
[ -z "$UNIT_FILE" ] || [ -f "$APP_STATE/zl-printer-app.state" ] ||
    bad "apt-get remove took the printer application's state folder (only purge does)"
timeout 120 lpinfo -m > "$T/log/lpinfo-removed" 2>&1 || bad "lpinfo -m failed after the remove"
grep -q 'ZLRasterToPCL' "$T/log/lpinfo-removed" && bad "lpinfo -m still lists the PPDs after the remove"
log "removed: $(wc -l < "$T/dpkg-L") paths checked, none left; caches folder kept"

timeout 300 apt-get purge -y "$PACKAGE" > "$T/log/purge" 2>&1 || {
    cat "$T/log/purge" >&2
    die "apt-get purge failed"
}
left=$(left_behind)
[ -z "$left" ] || bad "apt-get purge left: $(echo "$left" | tr '\n' ' ')"
[ -e "$CACHES" ] && bad "apt-get purge left the caches folder: $(ls -lA "$CACHES")"
[ -e "$APP_STATE" ] && bad "apt-get purge left the printer application's state folder $APP_STATE"
status=$(dpkg-query -W -f='${Status}' "$PACKAGE" 2>/dev/null)
case $status in "" | "unknown ok not-installed" | "purge ok not-installed") ;; *) bad "after purge the package is '$status'" ;; esac
log "purged: caches folder, credential store and the printer application's state folder gone"

if [ "$failures" -ne 0 ]; then
    echo "check-package: $failures check(s) failed (ZL_CHECK_KEEP=1 keeps $T)" >&2
    exit 1
fi
log "all checks passed"
exit 0
