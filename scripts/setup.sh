#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build and test Daskolin.
# Idempotent and quiet when everything is already there.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

packages=(
  build-essential cmake ninja-build ccache pkg-config
  # the faster linker the build takes when it is there
  lld
  libglfw3-dev libstb-dev python3-glad
  libgtest-dev libgmock-dev libbenchmark-dev
  libcgal-dev libgmp-dev libmpfr-dev
  libtbb-dev
  xvfb xauth libgl1-mesa-dri fonts-dejavu-core libx11-dev libxtst-dev
  # pen devices through X Input 2 (GLFW's native header needs Xrandr's);
  # the window manager the own title bar's tests start
  libxi-dev libxrandr-dev openbox
  xz-utils
  # the updater's web requests; OpenSSL only for the tests' oracle and https server
  libcurl4-openssl-dev libssl-dev
  # the unpacker of update archives
  libarchive-tools
  # the peer beside the weld benchmark (the build skips it when absent)
  libmeshoptimizer-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi

if [ "${#missing[@]}" -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Dear ImGui 1.90.1: Debian 12 ships an older release, so take the source package
# of Debian 13 with apt's own client, through a private source list.
imgui_dir="$root/.deps/imgui-1.90.1"
if [ ! -f "$imgui_dir/imgui.h" ]; then
  echo "setup: fetching the imgui 1.90.1 source package"
  work="$root/.deps/apt"
  mkdir -p "$work/lists/partial" "$work/src"
  echo "deb-src http://deb.debian.org/debian trixie main" > "$work/sources.list"
  opts=(-o "Dir::Etc::SourceList=$work/sources.list" -o "Dir::Etc::SourceParts=/dev/null"
        -o "Dir::State::Lists=$work/lists" -o "APT::Sandbox::User=root")
  apt-get "${opts[@]}" update -qq >/dev/null
  (cd "$work/src" && apt-get "${opts[@]}" source --download-only -qq imgui=1.90.1+ds-1 >/dev/null 2>&1 \
     || apt-get "${opts[@]}" source --download-only -qq imgui >/dev/null)
  tarball="$(ls "$work"/src/imgui_1.90.1*.orig.tar.* | head -n1)"
  rm -rf "$imgui_dir.tmp" && mkdir -p "$imgui_dir.tmp"
  tar -xf "$tarball" -C "$imgui_dir.tmp" --strip-components=1
  rm -rf "$imgui_dir" && mv "$imgui_dir.tmp" "$imgui_dir"
fi
