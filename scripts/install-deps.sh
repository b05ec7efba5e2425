#!/usr/bin/env bash
# Installs every Debian package the server, its tests and its benchmarks need.
# Idempotent and non-interactive: when everything is already present it only checks and exits.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config ninja-build
  libenet-dev libwebsockets-dev libcurl4-openssl-dev libssl-dev zlib1g-dev libcrypt-dev
  libtinyxml-dev liblua5.3-dev libmozjs-102-dev libsdl2-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang-14 libclang-rt-14-dev
)
# Squirrel 3.1 is not in bookworm; it comes from bullseye under a pin that allows nothing else from there.
SQUIRREL_PACKAGES=(libsquirrel-dev libsquirrel3-0)

if [ "$(id -u)" -ne 0 ]; then
  SUDO=sudo
else
  SUDO=
fi

missing=()
for p in "${PACKAGES[@]}" "${SQUIRREL_PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi
echo "install-deps: installing ${missing[*]}"

# Same mirror as the machine's own bookworm entry, so no host name is hard-coded here.
bookworm_uri() {
  local uri=""
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    uri=$(awk '/^URIs:/ {print $2; exit}' /etc/apt/sources.list.d/debian.sources)
  fi
  if [ -z "$uri" ] && [ -f /etc/apt/sources.list ]; then
    uri=$(awk '$1=="deb" && $0 ~ /bookworm/ {print $2; exit}' /etc/apt/sources.list)
  fi
  echo "$uri"
}

SOURCES=/etc/apt/sources.list.d/debian-bullseye.sources
PREFS=/etc/apt/preferences.d/debian-bullseye
uri=$(bookworm_uri)
if [ -z "$uri" ]; then
  echo "install-deps: cannot find the machine's bookworm mirror" >&2
  exit 1
fi
want_sources="Types: deb
URIs: ${uri}
Suites: bullseye
Components: main
Architectures: amd64
Languages: none
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg"
want_prefs="Package: *
Pin: release n=bullseye
Pin-Priority: -1

Package: ${SQUIRREL_PACKAGES[*]}
Pin: release n=bullseye
Pin-Priority: 500"
if [ "$(cat "$SOURCES" 2>/dev/null)" != "$want_sources" ]; then
  printf '%s\n' "$want_sources" | $SUDO tee "$SOURCES" >/dev/null
fi
if [ "$(cat "$PREFS" 2>/dev/null)" != "$want_prefs" ]; then
  printf '%s\n' "$want_prefs" | $SUDO tee "$PREFS" >/dev/null
fi

# Third-party sources on a machine may be unreachable; their failure must not stop the install.
$SUDO apt-get update -o Acquire::Retries=3 || echo "install-deps: apt-get update reported errors; continuing"
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends \
  "${PACKAGES[@]}" "${SQUIRREL_PACKAGES[@]}"
echo "install-deps: done"
