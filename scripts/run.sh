#!/usr/bin/env bash
# Sets up, builds and starts Daskolin. Without a display (neither DISPLAY nor
# WAYLAND_DISPLAY set) the program runs inside a virtual X server.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
# Builds with the flags the build folder has, so going back and forth with
# test.sh (which takes warnings as errors) rebuilds nothing; one that stops
# while warnings are errors is built again with them allowed, so a newer
# compiler never stops a user.
if ! "$root/scripts/build.sh" daskolin; then
  cache="${DASKOLIN_BUILD_DIR:-$root/build}/CMakeCache.txt"
  grep -q '^DASKOLIN_WERROR:BOOL=ON$' "$cache" 2>/dev/null || exit 1
  echo "run: building again with compiler warnings not taken as errors"
  "$root/scripts/build.sh" -DDASKOLIN_WERROR=OFF daskolin
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run: no display found; starting Daskolin inside a virtual X server (xvfb-run), where its window is not visible"
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "$root/build/app/daskolin" "$@"
fi
exec "$root/build/app/daskolin" "$@"
