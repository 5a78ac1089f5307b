#!/usr/bin/env bash
# The xlsx_read benchmark: a 10,000-row x 12-column sheet with a shared-strings
# table (written by python3-xlsxwriter, as spreadsheet programs write them),
# read as whole processes by our reader, xlsx2csv, openpyxl in read-only mode
# and the floor `unzip -p` of the two XML members; then the writer against
# libxlsxwriter. Prints medians of 5 and ratios.
#
#   bench/xlsx_read/run.sh BUILD_DIR      (BUILD_DIR holds bench/xlsx_read/)
set -euo pipefail

build_dir=${1:?usage: run.sh BUILD_DIR}
here=$(cd "$(dirname "$0")" && pwd)

peers=(xlsx2csv python3-openpyxl python3-xlsxwriter unzip time)
missing=()
for pkg in "${peers[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Abbrev}' "$pkg" 2>/dev/null || true)
  [[ "$status" == ii* ]] || missing+=("$pkg")
done
if ((${#missing[@]})); then
  SUDO=()
  [[ $(id -u) -ne 0 ]] && SUDO=(sudo)
  DEBIAN_FRONTEND=noninteractive "${SUDO[@]}" apt-get install -y -q "${missing[@]}"
fi

ninja -C "$build_dir" bench_xlsx_read_rows bench_xlsx_write_rows >/dev/null
/usr/bin/python3 "$here/bench.py" "$build_dir/bench/xlsx_read"
"$build_dir/bench/xlsx_read/bench_xlsx_write_rows"
