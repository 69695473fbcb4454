# Shared by the scripts: where things are, and how a step reports.

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cache=${KORVANE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/korvane}

say() { printf '== %s\n' "$*" >&2; }
die() { printf '%s: %s\n' "${0##*/}" "$*" >&2; exit 1; }

as_root() {
    if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi
}

# quietly LOG COMMAND...: runs the command into LOG, and shows the end of it on failure.
quietly() {
    local log=$1
    shift
    "$@" >"$log" 2>&1 &
    wait $! || { tail -n 40 "$log" >&2; die "failed: $*"; }
}

# cached FOLDER COMMAND...: runs the command, which fills FOLDER, unless an earlier run finished it.
cached() {
    local folder=$1
    shift
    [ -e "$folder/.complete" ] && return
    mkdir -p "$(dirname "$folder")"
    (
        flock 9
        [ -e "$folder/.complete" ] && exit
        rm -rf "$folder"
        mkdir "$folder"
        "$@" 9>&-
        touch "$folder/.complete"
    ) 9>"$folder.lock"
}

# install_packages NAME...: installs those of the Debian packages that are missing.
install_packages() {
    local name missing=()
    for name; do
        [ "$(dpkg-query -W -f '${db:Status-Status}\n' "$name" 2>/dev/null | head -n 1)" = installed ] || missing+=("$name")
    done
    [ ${#missing[@]} = 0 ] && return
    say "installing ${missing[*]}"
    mkdir -p "$cache"
    [[ ${missing[*]} != *:i386* ]] || as_root dpkg --add-architecture i386
    # One unreachable source of the machine must not stop us; a package that we need fails below.
    as_root apt-get update >"$cache/apt.log" 2>&1 || true
    quietly "$cache/apt.log" as_root env DEBIAN_FRONTEND=noninteractive \
        apt-get install -y --no-install-recommends "${missing[@]}"
}
