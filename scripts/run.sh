#!/usr/bin/env bash
# Sets up, builds and starts Daskolin. Without a display (neither DISPLAY nor
# WAYLAND_DISPLAY set) the program runs inside a virtual X server.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh" -DDASKOLIN_WERROR=OFF daskolin
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run: no display found; starting Daskolin inside a virtual X server (xvfb-run), where its window is not visible"
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "$root/build/app/daskolin" "$@"
fi
exec "$root/build/app/daskolin" "$@"
