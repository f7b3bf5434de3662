#!/usr/bin/env bash
# Every option a program lists in --help is described in its manual page.
#   manpage_options_test.sh PROGRAM MANPAGE
set -euo pipefail
program=$1
page=$2
options=$(env -u DISPLAY -u WAYLAND_DISPLAY "$program" --help | grep -o -- '--[a-z][a-z-]*' | sort -u)
[ -n "$options" ] || { echo "$program --help lists no options" >&2; exit 1; }
missing=0
for option in $options; do
  # In the page's source every dash of an option is written \-.
  if ! grep -qF -- "${option//-/\\-}" "$page"; then
    echo "$(basename "$page") does not describe $option" >&2
    missing=1
  fi
done
exit "$missing"
