#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the application and the tests need.
# Idempotent: prints nothing and changes nothing when everything is already there.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config git
    qt6-base-dev qt6-base-dev-tools qt6-multimedia-dev qt6-charts-dev qt6-svg-dev
    qt6-l10n-tools libgl-dev qt6-image-formats-plugins
    qcoro-qt6-dev qtkeychain-qt6-dev
    libsqlite3-dev sqlite3
    nlohmann-json3-dev
    libssl-dev
    libbenchmark-dev
    gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-libav gstreamer1.0-tools
    fonts-noto-cjk fonts-material-design-icons-iconfont
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
