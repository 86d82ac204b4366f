# Sourced by the package tests. The packaged executables define these for libgpod, which finds
# them before its libraries' own only when the executable exports them: the staged save's
# g_file_set_contents and the sync() that syncs only the volume being saved.
interposed=(g_file_set_contents sync)

# lacks_interposed <file>: prints those the file does not export, defined, global and visible.
lacks_interposed() {
  local table symbol lacks=()
  table=$(readelf -W --dyn-syms "$1") || return 1
  for symbol in "${interposed[@]}"; do
    awk -v name="$symbol" '$8 == name && $5 == "GLOBAL" && $6 == "DEFAULT" && $7 != "UND" \
      { found = 1 } END { exit !found }' <<<"$table" || lacks+=("$symbol")
  done
  echo "${lacks[*]}"
}

# check_interposed_probe <scratch folder>: the check itself. A probe linked with libgpod exports
# them, and one whose link hides its symbols does not.
check_interposed_probe() {
  printf '%s\n' 'void* itdb_new(void);' \
    'int g_file_set_contents(const char* f, const char* c, long n, void* e) {' \
    '  return f && c && n && e;' '}' 'void sync(void) {}' \
    'int main(void) { return itdb_new() == 0; }' >"$1/interposing.c"
  echo '{ local: *; };' >"$1/hidden.map"
  local libgpod
  libgpod=$(pkg-config --libs libgpod-1.0) || fail "pkg-config knows no libgpod-1.0"
  while IFS='|' read -r lacking flags; do
    # shellcheck disable=SC2086
    cc -o "$1/interposing" "$1/interposing.c" $flags $libgpod ||
      fail "cannot build the interposing probe with '$flags'"
    [ "$(lacks_interposed "$1/interposing")" = "$lacking" ] ||
      fail "the probe built with '$flags' lacks '$(lacks_interposed "$1/interposing")'"
  done <<PROBES
|
g_file_set_contents sync|-Wl,--version-script=$1/hidden.map
PROBES
}
