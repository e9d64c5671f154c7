# Sourced by the scripts that install what they need from Debian.

# Installs those of the packages given that are not installed yet (apt-get, with sudo unless
# root); does nothing, not even a package-list update, when all of them are there.
install_packages() {  # package...
  local missing=() p sudo=""
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
}
