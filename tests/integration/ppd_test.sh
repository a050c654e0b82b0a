#!/bin/sh
# Every PPD the project ships passes CUPS's own PPD checker, translations
# included: each declares the languages of the print dialogs, and the checker
# fails a PPD in which any of them lacks an option or choice text, or has
# one that is not UTF-8.
SRC=$1
LANGUAGES="ja de fr"
status=0
for ppd in "$SRC"/ppd/*.ppd; do
    if ! grep -qx "\*cupsLanguages: \"$LANGUAGES\"" "$ppd"; then
        echo "$ppd: does not declare *cupsLanguages: \"$LANGUAGES\""
        status=1
    fi
    if ! out=$(cupstestppd -I filters "$ppd" 2>&1); then
        echo "$out"
        status=1
    fi
done
exit $status
