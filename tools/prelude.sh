# Sourced by the scripts in tools/, from the top of the source tree: the
# Debian packages a script needs and the build folder it configures.
# shellcheck shell=bash

# need_packages PACKAGE...
# Returns when every package is installed. Otherwise, run as root, it
# installs the missing ones (updating the package lists only when the first
# try fails); run as another user, it names the one apt-get line to run
# first and ends the script.
need_packages() {
  local missing=() package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
      missing+=("$package")
  done
  ((${#missing[@]})) || return 0
  if [[ $(id -u) -eq 0 ]]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get install -y --no-install-recommends "${missing[@]}" ||
      { apt-get update && apt-get install -y --no-install-recommends "${missing[@]}"; }
  else
    echo "Missing Debian packages. Install them with:" >&2
    echo "  sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
}

# configure_build DIR [CMAKE OPTIONS...]
# Configures the source tree into DIR for Ninja, optimised with debug
# information, as every tool builds it. CC and CXX choose the compiler, as
# for cmake itself.
configure_build() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
}
