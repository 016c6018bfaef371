#!/usr/bin/env bash
# Installs the build tree into scratch directories and checks the layout: exactly
# the files of the layout list, under the prefix given or the configured one, with
# DESTDIR honoured, one component at a time as the fixtures install them, and no
# installed binary pointing into the build tree.
# Usage: check_install.sh <cmake> <build-dir> <layout-list> <configured-prefix>
set -euo pipefail
cmake=$1 build=$2 layout=$3 configured=$4
scratch=$(mktemp -d /tmp/qv-install-test.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

want=$(grep -v -E '^\s*(#|$)' "$layout" | LC_ALL=C sort)

# Every file below <root>, as "mode path" relative to <root>.
listing() { (cd "$1" && find . \( -type f -o -type l \) -printf '%m %P\n' | LC_ALL=C sort); }

# install <destdir> [cmake --install options...]
install_into() {
  local destdir=$1; shift
  DESTDIR=$destdir "$cmake" --install "$build" "$@" >"$scratch/install.log" 2>&1 || {
    cat "$scratch/install.log"; fail "cmake --install $* into $destdir"; return 1; }
}

# The whole product under an explicit prefix and under the configured one.
for prefix in /usr/local/hasket /opt/hasket-staged ""; do
  dest=$scratch/dest${prefix//\//_}
  if [ -n "$prefix" ]; then
    install_into "$dest" --prefix "$prefix" || continue
    at=$prefix
  else
    install_into "$dest" || continue
    at=$configured
  fi
  got=$(listing "$dest")
  expected=$(echo "$want" | sed "s| | ${at#/}/|")
  if [ "$got" != "$expected" ]; then
    fail "installed with prefix '${prefix:-(configured) $configured}' (< expected, > installed):"
    diff <(echo "$expected") <(echo "$got") || true
  fi
done

# No installed binary names a directory of the build or source tree; the
# libraries in lib/ find their siblings beside them.
dest=$scratch/dest_usr_local_hasket
for file in $(cd "$dest" && find . -type f \( -name "*.so" -o -perm -u+x \) | sort -u); do
  paths=$(readelf -d "$dest/$file" 2>/dev/null | sed -n 's/.*(R\(UN\)\?PATH).*\[\(.*\)\]/\2/p')
  case "$file" in
    ./usr/local/hasket/lib/*) [ "$paths" = '$ORIGIN' ] || fail "$file: search path '$paths', expected \$ORIGIN" ;;
    *) [ -z "$paths" ] || fail "$file: search path '$paths', expected none" ;;
  esac
done

# One component alone, as a fixture installs it: only its files.
install_into "$scratch/component" --prefix /usr/local/hasket --component tr_gptp && {
  got=$(listing "$scratch/component")
  expected=$(echo "$want" | grep ' share/Chronel/TimeReferences/' | sed 's| | usr/local/hasket/|')
  [ "$got" = "$expected" ] || { fail "component tr_gptp:"; diff <(echo "$expected") <(echo "$got") || true; }
}

[ "$failed" = 0 ] && echo "installation layout as listed ($(echo "$want" | wc -l) files)"
exit "$failed"
