#!/bin/bash
# The printer application's web pages in a real browser.
#
# zl-printer-app runs on a free loopback port; Debian's chromium, headless
# with a fresh profile, is driven through its DevTools protocol by
# printer_app_web.py: on the printer's printing defaults page it sets the
# default colour mode to monochrome, on the ZL settings page it turns toner
# saving on. Get-Printer-Attributes then shows print-color-mode-default =
# monochrome and zl-toner-save-default = true. The screenshots are kept in
# <build>/test-artifacts/printer-app-web/.
#
# Usage: printer_app_web_test.sh <source-dir> <build-dir>

set -u
SRC=$(cd "${1:?source dir}" && pwd)
BUILD=$(cd "${2:?build dir}" && pwd)
. "$SRC/tests/system/lib/printer_app_prologue.sh" printer_app_web

CHROMIUM=$(command -v chromium || command -v chromium-browser) || die "chromium is not installed"
PYTHON=$(command -v /usr/bin/python3 || command -v python3) || die "python3 is not installed"

app_test_folder web

app_start
app_add zl zl_color_laser
log "zl-printer-app $APP_PID on 127.0.0.1:$APP_PORT"

cat > "$T/req/defaults.test" <<'EOF'
{
  OPERATION Get-Printer-Attributes
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR keyword requested-attributes print-color-mode-default,zl-toner-save-default
  STATUS successful-ok
}
EOF
defaults() { timeout 30 ipptool -tv "$(printer_uri zl)" "$T/req/defaults.test" 2>&1; }

before=$(defaults)
grep -q 'print-color-mode-default (keyword) = auto' <<< "$before" ||
    bad "the default colour mode is not auto at first: $(grep color-mode <<< "$before")"

ARTIFACTS=$BUILD/test-artifacts/printer-app-web
rm -rf "$ARTIFACTS"
mkdir -p "$ARTIFACTS"
timeout 180 "$PYTHON" "$SRC/tests/system/lib/printer_app_web.py" "$CHROMIUM" "$T/chromium" \
    "http://127.0.0.1:$APP_PORT" zl "$ARTIFACTS" > "$T/web.out" 2>&1 ||
    bad "the browser did not get through the pages: $(tail -n 5 "$T/web.out")"
sed 's/^/printer_app_web: /' "$T/web.out"

after=$(defaults)
grep -q 'print-color-mode-default (keyword) = monochrome' <<< "$after" ||
    bad "Get-Printer-Attributes does not show the colour mode set on the page: $(grep color-mode <<< "$after")"
grep -q 'zl-toner-save-default (boolean) = true' <<< "$after" ||
    bad "Get-Printer-Attributes does not show the toner saving set on the ZL page: $(grep toner <<< "$after")"
for shot in printing-defaults-before printing-defaults-after zl-settings zl-settings-ja; do
    [ -s "$ARTIFACTS/$shot.png" ] || bad "no screenshot $shot.png"
done
log "screenshots in $ARTIFACTS"

echo "printer_app_web: $failures failures"
[ "$failures" -eq 0 ]
