#!/usr/bin/env bash
# Installs the Debian 12 packages Quilmaro needs. Idempotent and quiet when everything is
# already there.
#   install-deps.sh run    what building and running the program need: no sound server,
#                          no test tools (the desktop's own sound server is left alone)
#   install-deps.sh test   that, and what the tests need: the test servers, the tools
#   install-deps.sh screenshots  that, and what scripts/screenshots.sh needs: a tray, and
#                          the tools that cut the pictures out of the screen
# QUILMARO_DEPS_DRY_RUN=1 prints the packages that would be installed, one a line, and
# installs nothing; QUILMARO_DEPS_ADMINDIR names another dpkg database to judge by (a
# machine described in a test).
set -euo pipefail
mode=${1:-test}

# Building and running.
packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-svg-dev libqt6svg6 qt6-qpa-plugins libgl-dev
  libpulse-dev libpipewire-0.3-dev
  libx11-dev libxtst-dev
  libwayland-dev libxkbcommon-dev qt6-wayland
  fonts-dejavu-core
  # Scanning's feedback: speech through speech-dispatcher (its service and a voice at
  # run time), sounds from the desktop's event sound theme.
  libspeechd-dev speech-dispatcher speech-dispatcher-espeak-ng
  libcanberra-dev sound-theme-freedesktop
)

dpkg_query=(dpkg-query)
[ -n "${QUILMARO_DEPS_ADMINDIR:-}" ] && dpkg_query+=(--admindir="$QUILMARO_DEPS_ADMINDIR")
installed() {
  [ "$("${dpkg_query[@]}" -W -f='${db:Status-Status}' "$1" 2>/dev/null || true)" = installed ]
}

if [ "$mode" = test ] || [ "$mode" = screenshots ]; then
  packages+=(
    libgtest-dev libgmock-dev googletest libbenchmark-dev
    xvfb xdotool x11-utils x11-xkb-utils python3
    pulseaudio-utils dbus-daemon
    lintian man-db desktop-file-utils appstream
  )
  # The Wayland rigs: headless GNOME (mutter, and the real GNOME Shell) and KDE Plasma
  # (kwin) compositors with the real desktop portals, the consent dialog answered over
  # AT-SPI, Xwayland, and the recording window built from the protocol files.
  packages+=(
    mutter gnome-shell xwayland xdg-desktop-portal xdg-desktop-portal-gnome at-spi2-core
    gir1.2-atspi-2.0 python3-gi wayland-protocols kwin-wayland xdg-desktop-portal-kde
    qtwayland5
  )
  # The wlroots rig: headless sway, run as an unprivileged user (setpriv, util-linux).
  packages+=(sway util-linux)
  # The sound servers the tests start privately. Never replace the machine's own:
  # pulseaudio conflicts with pipewire-audio, so where PipeWire serves the desktop only
  # the PipeWire test session is installed.
  packages+=(pipewire pipewire-pulse wireplumber)
  if ! installed pipewire-audio; then
    packages+=(pulseaudio)
  fi
  # The README's pictures: mutter (above) draws the title bars, trayer is the tray.
  if [ "$mode" = screenshots ]; then
    packages+=(netpbm x11-apps trayer)
  fi
elif [ "$mode" != run ]; then
  echo "usage: $0 run|test|screenshots" >&2
  exit 2
fi

# One query for all: the status of each package that dpkg knows, "name status" a line.
known=$("${dpkg_query[@]}" -W -f='${Package} ${db:Status-Status}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
  grep -qx "$p installed" <<<"$known" || missing+=("$p")
done
if [ "${QUILMARO_DEPS_DRY_RUN:-}" = 1 ]; then
  [ ${#missing[@]} -eq 0 ] || printf '%s\n' "${missing[@]}"
  exit 0
fi
[ ${#missing[@]} -eq 0 ] && exit 0

sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
echo "Installing: ${missing[*]}"
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
