# Installs the Debian packages the station needs when any is missing. Sourced by the scripts.
MP_PACKAGES="cmake ninja-build g++ lld pkg-config libgtest-dev libgmock-dev libbenchmark-dev \
qt6-base-dev libssl-dev fdisk ntfs-3g exfatprogs"

mp_install_deps() {
    local missing=""
    for p in $MP_PACKAGES; do
        dpkg -s "$p" >/dev/null 2>&1 || missing="$missing $p"
    done
    if [ -n "$missing" ]; then
        echo "Installing:$missing"
        local sudo=""
        [ "$(id -u)" -ne 0 ] && sudo="sudo"
        $sudo apt-get update -qq
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq $missing
    fi
}
