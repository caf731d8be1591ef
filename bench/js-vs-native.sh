#!/usr/bin/env bash
# Native engine speed as a ratio to the page's engine script, on the heaviest build.
#   bench/js-vs-native.sh [path/to/brindolin-render] [seconds]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
exec node "$here/jsVsNative.js" "$@"
