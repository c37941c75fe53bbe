# Sourced by the scripts that install what they need (setup, bench, bench-export); runs nothing itself.

# Installs the Debian packages among its arguments that are not installed yet, with sudo when not
# root: nothing at all (not even a package-list update) when every one is there already.
install_missing_packages() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  ((${#missing[@]})) || return 0
  echo "$(basename "$0"): installing ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# The path of ImageMagick's own command-line program (IM7's magick, else Debian's IM6 convert under
# its versioned name), or nothing. Only a compiled program that says it is ImageMagick counts: a
# plain `convert` on the PATH may be a stand-in script that merely forwards to it (or imitates it),
# and a benchmark must time the real thing.
find_imagemagick() {
  local c path
  for c in magick convert-im6.q16 convert-im7.q16; do
    path=$(command -v "$c" 2>/dev/null) || continue
    path=$(readlink -f "$path")
    [ "$(head -c 4 "$path" 2>/dev/null | od -An -c | tr -d ' ')" = '177ELF' ] || continue
    "$path" -version 2>/dev/null | head -n 1 | grep -q ImageMagick || continue
    echo "$path"
    return 0
  done
  return 1
}
