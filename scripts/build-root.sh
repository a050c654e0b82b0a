# Sourced by the other scripts: sets ZL_BUILD_ROOT, the folder that holds the
# build folders (build/, build-asan/, ...).
#
# The filter loads its dither library and authentication plug-in only from
# folders that no other account can change, all the way up to "/", and the
# tests load the build's own libraries. So the build folders sit in the
# checkout when every folder on its path is owned by root or by the account
# building, and writable by neither group nor others; a checkout below a
# folder such as /tmp builds in $HOME/.cache/zlrastertopcl/<n>/ instead (the
# scripts say so). ZL_BUILD_ROOT set beforehand is taken as it is.

zl_path_trusted() {
    zl_dir=$1
    zl_uid=$(id -u)
    while :; do
        zl_info=$(stat -c '%u %a' "$zl_dir") || return 1
        zl_owner=${zl_info% *}
        zl_mode=${zl_info#* }
        [ "$zl_owner" = 0 ] || [ "$zl_owner" = "$zl_uid" ] || return 1
        [ $(( 0$zl_mode & 022 )) -eq 0 ] || return 1
        [ "$zl_dir" = / ] && return 0
        zl_dir=$(dirname "$zl_dir")
    done
}

if [ -z "${ZL_BUILD_ROOT:-}" ]; then
    zl_here=$(pwd -P)
    if zl_path_trusted "$zl_here"; then
        ZL_BUILD_ROOT=$zl_here
    else
        ZL_BUILD_ROOT=${HOME:-/root}/.cache/zlrastertopcl/$(printf %s "$zl_here" | cksum | cut -d ' ' -f 1)
        mkdir -p "$ZL_BUILD_ROOT"
        chmod 0700 "$ZL_BUILD_ROOT"
        echo "note: $zl_here lies below a folder other accounts can change; building in $ZL_BUILD_ROOT" >&2
    fi
fi
export ZL_BUILD_ROOT
