#!/bin/sh
# Every PPD the project ships passes CUPS's own PPD checker.
set -e
SRC=$1
status=0
for ppd in "$SRC"/ppd/*.ppd; do
    if ! out=$(cupstestppd -I filters -W translations "$ppd" 2>&1); then
        echo "$out"
        status=1
    fi
done
exit $status
