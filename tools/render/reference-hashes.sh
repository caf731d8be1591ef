#!/usr/bin/env bash
# Renders every reference performance in tools/render/reference/ and prints one line each:
# the script's name and the renderer's JSON with the hashes of the samples and of the
# layout and pose the editor reads. A speed-up must leave every line the same.
#   tools/render/reference-hashes.sh [path/to/brindolin-render [renderer options, e.g. --path portable]]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
render=${1:-$here/../../build/brindolin-render}
shift || true
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for script in "$here"/reference/*.json; do
  printf '%s %s\n' "$(basename "$script" .json)" "$("$render" "$script" "$out/o.wav" --hash "$@")"
done
