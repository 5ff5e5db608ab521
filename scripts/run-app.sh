#!/usr/bin/env bash
# Installs what the build needs, builds the plug-in and starts the standalone app.
set -euo pipefail
source "$(dirname "$0")/common.sh"

"$root_dir/scripts/install-deps.sh"
# A build folder of its own: the options it keeps in its cache never reach the
# test build in build/, whichever command ran first.
app_dir="$root_dir/build-app"
configure_and_build "$app_dir" -DTAVORIN_TESTS=OFF -DTAVORIN_BENCHMARKS=OFF -DTAVORIN_GALLERY=OFF -DTAVORIN_TSAN=OFF
exec "$app_dir/Tavorin_artefacts/RelWithDebInfo/Standalone/Tavorin" "$@"
