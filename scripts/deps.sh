#!/usr/bin/env bash
# Installs the Debian packages the build needs, when they are missing. A package named
# with an architecture (libvterm-dev:arm64) is another architecture's, as a cross build
# links it: that architecture is added to dpkg first.
set -euo pipefail
need=()
arches=()
for pkg in "$@"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || need+=("$pkg")
done
if [ ${#need[@]} -gt 0 ]; then
  echo "Installing: ${need[*]}"
  if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
  for pkg in "${need[@]}"; do
    case $pkg in
    *:*)
      arch=${pkg##*:}
      dpkg --print-foreign-architectures | grep -qx "$arch" || arches+=("$arch")
      ;;
    esac
  done
  for arch in $(printf '%s\n' "${arches[@]}" | sort -u); do
    $sudo dpkg --add-architecture "$arch"
  done
  $sudo apt-get update -qq || true
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${need[@]}"
fi
