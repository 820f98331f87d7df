# Sourced by scripts/test and scripts/demo (not run on its own), from the top
# of the clone. What they share: the clone stays its owner's, whoever runs
# them.

# The script's name for its messages, e.g. "scripts/test".
me="scripts/$(basename "$0")"

# Builds run as the clone's owner. Run as root (sudo scripts/test, say) in a
# clone that someone else owns, this hands back what an earlier run as root
# left in the directories listed in own_dirs, then starts the script again
# (with the arguments given here) as the owner, with MB_AS_OWNER=1 and the
# settings the scripts read. Returns when no switch is needed.
own_dirs=()
run_as_clone_owner() {
  [ "$(id -u)" -eq 0 ] || return 0
  [ -z "${MB_AS_OWNER:-}" ] || return 0
  local uid gid
  uid=$(stat -c %u .)
  gid=$(stat -c %g .)
  [ "$uid" -ne 0 ] || return 0
  local dir
  for dir in ${own_dirs[@]+"${own_dirs[@]}"}; do
    # Only directories inside the clone; chown -R does not follow links.
    case "$dir" in /* | *..*) continue ;; esac
    [ -e "$dir" ] && chown -R "$uid:$gid" -- "$dir"
  done
  local home
  home=$(getent passwd "$uid" | cut -d: -f6) || home=""
  local settings=(MB_AS_OWNER=1 HOME="${home:-$PWD}")
  local name
  for name in BUILD_DIR DEMO_DIR FUZZ_SECONDS MB_SKIP_INSTALL; do
    [ -z "${!name+set}" ] || settings+=("$name=${!name}")
  done
  if command -v setpriv >/dev/null; then
    exec setpriv --reuid="$uid" --regid="$gid" --clear-groups -- env "${settings[@]}" "$0" "$@"
  fi
  echo "$me: run it as the owner of this clone (uid $uid), not as root: setpriv is not there to switch" >&2
  exit 1
}

# Stops with one line when a directory the script writes to holds files its
# user cannot change (left there by an earlier run as root). Its top level
# tells: such a run owns the whole directory, and what the builds inside
# make (the tests' own scratch trees) is not the script's business.
check_writable() {
  local dir stranger
  for dir in "$@"; do
    [ -e "$dir" ] || continue
    stranger=$(find "$dir" -maxdepth 1 ! -user "$(id -u)" -print -quit 2>/dev/null || true)
    if [ -n "$stranger" ] || [ ! -w "$dir" ]; then
      echo "$me: $dir holds files of another user (an earlier run as root?); give them back $(as_root_line chown -R "$(id -un):" "$dir")" >&2
      exit 1
    fi
  done
}

# Whether a build directory is configured and generated: a cache alone is
# left by a configure step that failed.
has_build_files() {
  [ -f "$1/CMakeCache.txt" ] && { [ -f "$1/Makefile" ] || [ -f "$1/build.ninja" ]; }
}

# Whether this user may use sudo: it needs no password, or the user is in a
# group that sudo admits by default. Anyone else would be asked for a
# password that cannot help.
may_sudo() {
  command -v sudo >/dev/null &&
    { sudo -n true 2>/dev/null || id -nG | tr ' ' '\n' | grep -qxE 'sudo|admin|wheel'; }
}

# How this user runs a command as root, for a message that says what to
# run: "with: COMMAND" as root, "with: sudo COMMAND" for a user who may use
# sudo, and otherwise "as root with: COMMAND".
as_root_line() {
  if [ "$(id -u)" -eq 0 ]; then
    echo "with: $*"
  elif may_sudo; then
    echo "with: sudo $*"
  else
    echo "as root with: $*"
  fi
}

# The same for installing packages.
install_line() { as_root_line apt-get install "$@"; }
