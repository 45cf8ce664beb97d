# Sourced by the other scripts: moves to the project's root and offers the steps they share.

set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

# install_packages JOB...: installs what packages.txt lists for those jobs and the machine lacks.
install_packages() {
  local package jobs job missing=() as_root=()
  while read -r package jobs; do
    for job in "$@"; do
      [[ $package != \#* && " $jobs " == *" $job "* ]] || continue
      [[ $(dpkg-query -W -f='${Status}' "$package" 2>/dev/null) == *"ok installed" ]] || missing+=("$package")
    done
  done <scripts/packages.txt
  ((${#missing[@]})) || return 0
  ((EUID == 0)) || as_root=(sudo)
  echo "Installing ${missing[*]}" >&2
  "${as_root[@]}" apt-get update -qq >&2
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
}
