#!/usr/bin/env bash
# Sets up, builds and runs every test. Tests run under a virtual X server so
# that those needing an OpenGL context find one.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
# A warning in our own code fails the build here (and so in CI); run.sh
# builds without that, so a newer compiler never stops a user.
"$root/scripts/build.sh" -DDASKOLIN_WERROR=ON
cd "$root/build"
# Test processes run side by side: four OpenMP threads each.
export OMP_NUM_THREADS="${OMP_NUM_THREADS:-4}"
xvfb-run -a -s "-screen 0 1920x1080x24" \
  ctest --output-on-failure --parallel "$(nproc)" --timeout 600
