#!/bin/bash
# The manual pages (man/): each renders without a warning from groff
# (-ww: every warning) and from man-db's check (man --warnings), the install
# puts a page beside every program it installs (bin/, sbin/, the CUPS filter
# folder), man reads the installed pages, and zl-printer-app(8) names every
# server option the printer application reads.
#
# Usage: man_pages_test.sh <source folder> <build folder>
set -u
SRC=$1
BUILD=$2
for tool in groff man; do
    command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed"; exit 77; }
done
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
T=$(mktemp -d "${TMPDIR:-/tmp}/zl-man-test.XXXXXX") || exit 1
trap 'rm -rf "$T"' EXIT
export LC_ALL=C.UTF-8 MANWIDTH=200

pages=("$SRC"/man/*.[18])
[ ${#pages[@]} -ge 3 ] || fail "only ${#pages[@]} pages in $SRC/man"
for page in "${pages[@]}"; do
    name=$(basename "$page")
    out=$(groff -man -ww -z "$page" 2>&1)
    [ -z "$out" ] || fail "groff -man -ww: $name: $out"
    out=$(man --warnings -l "$page" 2>&1 >/dev/null)
    [ -z "$out" ] || fail "man --warnings: $name: $out"
    # The page's own name line: NAME.SECTION with .TH NAME SECTION.
    base=${name%.*} section=${name##*.}
    upper=$(echo "$base" | tr '[:lower:]' '[:upper:]')
    head -n 1 "$page" | grep -qE "^\.TH $upper $section " || fail "$name: .TH is not '$upper $section'"
    for heading in NAME SYNOPSIS DESCRIPTION "SEE ALSO"; do
        grep -qx "\.SH \"\?$heading\"\?" "$page" || fail "$name: no $heading section"
    done
done

# What the install puts where, in a staging folder.
if [ -f "$BUILD/cmake_install.cmake" ]; then
    if DESTDIR="$T/stage" cmake --install "$BUILD" > "$T/install.log" 2>&1; then
        stage=$T/stage
        prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$BUILD/CMakeCache.txt")
        filters=$(sed -n 's/^ZL_CUPS_SERVERBIN:PATH=//p' "$BUILD/CMakeCache.txt")/filter
        programs=0
        for dir in "$prefix/bin:1" "$prefix/sbin:8" "$filters:8"; do
            folder=${dir%:*} section=${dir##*:}
            for program in "$stage$folder"/*; do
                [ -f "$program" ] && [ -x "$program" ] || continue
                programs=$((programs + 1))
                name=$(basename "$program")
                installed=$stage$prefix/share/man/man$section/$name.$section.gz
                if [ ! -f "$installed" ]; then
                    fail "$folder/$name is installed without $prefix/share/man/man$section/$name.$section.gz"
                    continue
                fi
                out=$(man --warnings -l "$installed" 2>&1 >/dev/null)
                [ -z "$out" ] || fail "man --warnings: installed $name.$section.gz: $out"
                man -l "$installed" 2>/dev/null | grep -q "^NAME" || fail "man -l does not read the installed $name.$section.gz"
            done
        done
        [ "$programs" -ge 2 ] || fail "the install put only $programs programs into $stage"
        echo "installed: $programs programs, each with its page"
    else
        fail "DESTDIR=$T/stage cmake --install $BUILD: $(tail -n 5 "$T/install.log")"
    fi
else
    echo "no $BUILD/cmake_install.cmake: the install is not checked"
fi

# Every server option the printer application reads is in its page.
page=$SRC/man/zl-printer-app.8
text=$(man -l "$page" 2>/dev/null)
# (The server's options are the system callback's: count, options.)
options=$(grep -ohE '(option\(count, options, "[a-z-]+"|cupsGetOption\("[a-z-]+", count, options|parseCount\("[a-z-]+")' \
    "$SRC"/printer-app/*.cpp | sed -E 's/^[^"]*"([a-z-]+)".*$/\1/' | sort -u)
[ -n "$options" ] || fail "found no server options in $SRC/printer-app"
for option in $options; do
    echo "$text" | grep -qE "(^|[[:space:]])$option=" || fail "zl-printer-app(8) does not name the server option $option"
done
echo "zl-printer-app(8): $(echo "$options" | wc -w) server options named"

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
echo "all manual pages pass"
