#!/usr/bin/env bash
# Installs what the build needs, builds the plug-in and starts the standalone app.
set -euo pipefail
source "$(dirname "$0")/common.sh"

"$root_dir/scripts/install-deps.sh"
configure_and_build "$root_dir/build" -DTAVORIN_TESTS=OFF -DTAVORIN_BENCHMARKS=OFF
exec "$root_dir/build/Tavorin_artefacts/RelWithDebInfo/Standalone/Tavorin" "$@"
