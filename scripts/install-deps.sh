#!/usr/bin/env bash
# Installs every Debian package the server, its tests and its benchmarks need.
# Idempotent and non-interactive: when everything is already present it only checks and exits.
# With --test-tools it also installs what only the test run needs: TypeScript's compiler, from
# the npm registry into the checkout's git-ignored .tools folder (the server never uses it).
set -euo pipefail

WANT_TEST_TOOLS=0
if [ "${1:-}" = "--test-tools" ]; then
  WANT_TEST_TOOLS=1
fi
TYPESCRIPT_VERSION=5.6.3
TOOLS_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/.tools"

PACKAGES=(
  build-essential cmake pkg-config ninja-build patch
  libenet-dev libwebsockets-dev libcurl4-openssl-dev libssl-dev zlib1g-dev libcrypt-dev
  libtinyxml-dev liblua5.3-dev libmozjs-102-dev libsdl2-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang-14 libclang-rt-14-dev
)
# Squirrel 3.1 is built from its upstream source tarball with our own patch (CMake does that);
# bookworm has no Squirrel, so the tarball comes from bullseye's source package. Its .dsc and
# .debian.tar.xz are gone from the archive, so apt-get source fails after fetching the tarball:
# the tarball's checksum below is what counts.
SQUIRREL_TARBALL_DIR=/usr/local/src/squirrel3
SQUIRREL_TARBALL=squirrel3_3.1.orig.tar.gz
SQUIRREL_SHA256=51942b8638a97b673e34ecf3ca50304996fa99bbdbfa7fe93d9744e6769b2f95

if [ "$(id -u)" -ne 0 ]; then
  SUDO=sudo
else
  SUDO=
fi

# tsc checks the editor declaration files that dumpdoc writes. Node.js comes from Debian unless
# the machine already has npm (a Node.js from elsewhere would conflict with Debian's npm).
install_test_tools() {
  [ $WANT_TEST_TOOLS -eq 1 ] || return 0
  if [ "$("$TOOLS_DIR/node_modules/.bin/tsc" --version 2>/dev/null)" = "Version ${TYPESCRIPT_VERSION}" ]; then
    echo "install-deps: TypeScript ${TYPESCRIPT_VERSION} present"
    return 0
  fi
  if ! command -v npm >/dev/null 2>&1; then
    $SUDO apt-get update -o Acquire::Retries=3 || echo "install-deps: apt-get update reported errors; continuing"
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends nodejs npm
  fi
  echo "install-deps: installing TypeScript ${TYPESCRIPT_VERSION} into ${TOOLS_DIR}"
  npm install --prefix "$TOOLS_DIR" --no-save --no-audit --no-fund --loglevel=error "typescript@${TYPESCRIPT_VERSION}"
}

squirrel_tarball_ok() {
  echo "${SQUIRREL_SHA256}  $1" | sha256sum --check --status 2>/dev/null
}

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
need_squirrel=0
squirrel_tarball_ok "${SQUIRREL_TARBALL_DIR}/${SQUIRREL_TARBALL}" || need_squirrel=1
if [ ${#missing[@]} -eq 0 ] && [ $need_squirrel -eq 0 ]; then
  echo "install-deps: all packages present"
  install_test_tools
  exit 0
fi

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

# Bullseye's sources only, under a pin that allows no binary package from there. (Earlier
# versions of this script wrote a binary entry to the same file; it is replaced.)
SOURCES=/etc/apt/sources.list.d/debian-bullseye.sources
PREFS=/etc/apt/preferences.d/debian-bullseye
uri=$(bookworm_uri)
if [ -z "$uri" ]; then
  echo "install-deps: cannot find the machine's bookworm mirror" >&2
  exit 1
fi
want_sources="Types: deb-src
URIs: ${uri}
Suites: bullseye
Components: main
Languages: none
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg"
want_prefs="Package: *
Pin: release n=bullseye
Pin-Priority: -1"
if [ "$(cat "$SOURCES" 2>/dev/null)" != "$want_sources" ]; then
  printf '%s\n' "$want_sources" | $SUDO tee "$SOURCES" >/dev/null
fi
if [ "$(cat "$PREFS" 2>/dev/null)" != "$want_prefs" ]; then
  printf '%s\n' "$want_prefs" | $SUDO tee "$PREFS" >/dev/null
fi

# Third-party sources on a machine may be unreachable; their failure must not stop the install.
$SUDO apt-get update -o Acquire::Retries=3 || echo "install-deps: apt-get update reported errors; continuing"
if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

if [ $need_squirrel -eq 1 ]; then
  echo "install-deps: fetching Squirrel 3.1's source tarball"
  workdir=$(mktemp -d)
  trap 'rm -rf "$workdir"' EXIT
  (cd "$workdir" && apt-get source --download-only -o Acquire::Retries=3 squirrel3 >/dev/null 2>&1) || true
  if ! squirrel_tarball_ok "$workdir/${SQUIRREL_TARBALL}"; then
    echo "install-deps: ${SQUIRREL_TARBALL} is missing or does not have the expected SHA-256" >&2
    exit 1
  fi
  $SUDO install -D -m 0644 "$workdir/${SQUIRREL_TARBALL}" "${SQUIRREL_TARBALL_DIR}/${SQUIRREL_TARBALL}"
fi
install_test_tools
echo "install-deps: done"
