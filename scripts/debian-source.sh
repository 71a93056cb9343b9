# Sourced by the scripts that build a library from Debian's own source package (scripts/build-windows,
# scripts/build-ffmpeg), so that both take the very source of the version installed natively.
# The caller defines fail MESSAGE [LOG] and sets work to a scratch folder of its own.

# Debian's source of one package at one version, unpacked into $work/NAME and named in
# $work/fetched.txt. The deb-src entries are those of the machine's own archive configuration, in a
# private apt state of this build only, so nothing is added to (or left in) the system's sources.
fetch_source() {
  local package=$1 version=$2 name=$3 apt=$work/apt
  if [ ! -d "$apt" ]; then
    mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/parts"
    local f
    : >"$apt/sources.list"
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
      if [ -f "$f" ]; then
        sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f" >>"$apt/sources.list"
      fi
    done
    for f in /etc/apt/sources.list.d/*.sources; do
      if [ -f "$f" ]; then
        sed 's/^Types:.*/Types: deb-src/' "$f" >"$apt/parts/$(basename "$f")"
      fi
    done
    cat >"$apt/apt.conf" <<APT
Dir::Etc::SourceList "$apt/sources.list";
Dir::Etc::SourceParts "$apt/parts";
Dir::State::Lists "$apt/lists";
Dir::Cache "$apt/cache";
Debug::NoLocking "true";
APT
    if [ "$(id -u)" -eq 0 ]; then
      echo 'APT::Sandbox::User "root";' >>"$apt/apt.conf"
    fi
    APT_CONFIG=$apt/apt.conf apt-get update -qq >"$work/apt.log" 2>&1 ||
      fail "could not read the archive's source indexes" "$work/apt.log"
  fi
  # The archive may no longer hold (or, on a mirror, not yet hold) the exact version installed
  # natively; then the newest other Debian revision of the same upstream release is taken.
  local candidates v fetched=""
  candidates=$({
    echo "$version"
    APT_CONFIG=$apt/apt.conf apt-cache showsrc --only-source "$package" 2>/dev/null |
      sed -n 's/^Version: //p' | sort -rV
  } | awk -v up="${version%%-*}" '!seen[$0]++ && index($0, up) == 1')
  for v in $candidates; do
    if (cd "$work" && APT_CONFIG=$apt/apt.conf apt-get source -qq --only-source \
      "$package=$v" >>"$work/source-$package.log" 2>&1); then
      fetched=$v
      break
    fi
    rm -rf "$work/$package"-* "$work/${package}_"*
  done
  [ -n "$fetched" ] || fail "could not fetch the source of $package $version" "$work/source-$package.log"
  echo "$package $fetched" >>"$work/fetched.txt"
  local dir
  dir=$(find "$work" -maxdepth 1 -type d -name "$package-*" | head -n 1)
  [ -n "$dir" ] || fail "the source of $package $version did not unpack" "$work/source-$package.log"
  mv "$dir" "$work/$name"
}

# Static libraries need their own dependencies wherever they are linked: the private parts of each
# pkg-config file of DIR become public.
publish_private_parts() {
  local f
  for f in "$1"/*.pc; do
    awk '
      /^Libs.private:/ { sub(/^Libs.private:/, ""); lp = lp $0; next }
      /^Requires.private:/ { sub(/^Requires.private:/, ""); rp = rp $0; next }
      { lines[n++] = $0 }
      END {
        for (i = 0; i < n; i++) {
          line = lines[i]
          if (line ~ /^Libs:/) line = line lp
          if (line ~ /^Requires:/) { line = line (rp != "" && line !~ /:[[:space:]]*$/ ? "," : "") rp; hadr = 1 }
          print line
        }
        if (!hadr && rp != "") print "Requires:" rp
      }' "$f" >"$f.new"
    mv "$f.new" "$f"
  done
}
