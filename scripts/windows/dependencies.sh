#!/usr/bin/env bash
# Builds the Windows dependencies of Brelox for x86_64 and i686 (or the
# architectures given as arguments) into a cache folder outside the source
# tree, from Debian's own sources:
#   - Boost.Program_options: the library's sources from the Debian source
#     package boost1.74 (with Debian's patches to them), compiled against
#     Debian's Boost headers, which are the same release;
#   - oneTBB: the Debian source package onetbb, built with its CMake build;
#   - GoogleTest: Debian's /usr/src/googletest.
# nlohmann-json is header-only and gets a package description that shows its
# headers alone (the Linux one would put all of /usr/include on the path).
#
# The source packages come through a private deb-src list: apt's options point
# at folders of the cache, and the system's apt configuration is left alone.
# A dependency is rebuilt only when its source version, the cross compiler's
# version or this recipe changes. The cache is BRELOX_WINDOWS_CACHE, else
# /var/cache/brelox-windows as root, else ~/.cache/brelox-windows.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/common.sh"
say_failed_step

# Raised whenever the way a dependency is built changes.
recipe=1
archs=("$@")
[ ${#archs[@]} -ne 0 ] || archs=(x86_64 i686)

cache="$(windows_cache)"
mkdir -p "$cache"
apt_dir="$cache/apt"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/parts" "$apt_dir/cache/archives/partial" "$apt_dir/sources"
suite="$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")"
cat > "$apt_dir/sources.list" <<LIST
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian $suite main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian $suite-updates main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian-security $suite-security main
LIST
apt_options=(
  -o "Dir::Etc::SourceList=$apt_dir/sources.list"
  -o "Dir::Etc::SourceParts=$apt_dir/parts"
  -o "Dir::State::Lists=$apt_dir/lists"
  -o "Dir::Cache=$apt_dir/cache"
  -o "APT::Sandbox::User=root"
)

# The source index is refreshed at most once a day; without the network the
# last one serves.
stamp="$apt_dir/updated"
if [ ! -e "$stamp" ] || [ -n "$(find "$stamp" -mmin +1440)" ]; then
  if apt-get -qq "${apt_options[@]}" update; then
    touch "$stamp"
  elif [ ! -e "$stamp" ]; then
    echo "the Debian source index could not be fetched" >&2
    exit 1
  fi
fi

source_version() {
  apt-cache "${apt_options[@]}" showsrc "$1" 2>/dev/null |
    awk '/^Version:/ { print $2 }' | sort -V | tail -n 1
}
boost_version="$(source_version boost1.74)"
tbb_version="$(source_version onetbb)"
[ -n "$boost_version" ] && [ -n "$tbb_version" ] || { echo "no boost1.74 or onetbb source package" >&2; exit 1; }

# Fetches and unpacks a source package once per version.
fetch_source() { # package version -> prints the unpacked folder
  local package=$1 version=$2 folder="$apt_dir/sources/$1-$2"
  if [ ! -e "$folder/.complete" ]; then
    rm -rf "$folder"
    mkdir -p "$folder"
    (cd "$folder" && apt-get -qq "${apt_options[@]}" source --download-only "$package=$version" >/dev/null)
    touch "$folder/.complete"
  fi
  echo "$folder"
}

# Only the library's own folder is unpacked from Boost's 61 MB archive, and
# only Debian's patches that touch nothing else are applied to it.
unpack_program_options() { # -> prints the source folder
  local folder
  folder="$(fetch_source boost1.74 "$boost_version")"
  if [ ! -e "$folder/unpacked/.complete" ]; then
    rm -rf "$folder/unpacked"
    mkdir -p "$folder/unpacked"
    tar -xJf "$folder"/boost1.74_*.orig.tar.xz -C "$folder/unpacked" --strip-components=1 \
      --wildcards '*/libs/program_options/*'
    tar -xJf "$folder"/boost1.74_*.debian.tar.xz -C "$folder/unpacked"
    local patch
    while read -r patch; do
      [ -n "$patch" ] && [ "${patch#\#}" = "$patch" ] || continue
      patch="$folder/unpacked/debian/patches/${patch%% *}"
      if ! grep -E '^\+\+\+ ' "$patch" | grep -qv ' b/libs/program_options/'; then
        patch -s -p1 -d "$folder/unpacked" < "$patch"
      fi
    done < "$folder/unpacked/debian/patches/series"
    touch "$folder/unpacked/.complete"
  fi
  echo "$folder/unpacked/libs/program_options"
}

unpack_onetbb() { # -> prints the source folder
  local folder
  folder="$(fetch_source onetbb "$tbb_version")"
  if [ ! -e "$folder/unpacked/.complete" ]; then
    rm -rf "$folder/unpacked"
    (cd "$folder" && quietly "unpacking the onetbb source package" dpkg-source -q -x onetbb_*.dsc unpacked)
    touch "$folder/unpacked/.complete"
  fi
  echo "$folder/unpacked"
}

# Headers taken from Debian's /usr/include, each behind a folder of its own.
mkdir -p "$cache/include"
ln -sfn /usr/include/boost "$cache/include/boost"
ln -sfn /usr/include/nlohmann "$cache/include/nlohmann"
json_version="$(dpkg-query -W -f='${Version}' nlohmann-json3-dev | sed 's/-.*//')"
mkdir -p "$cache/cmake/nlohmann_json"
cat > "$cache/cmake/nlohmann_json/nlohmann_jsonConfig.cmake" <<CONFIG
if(NOT TARGET nlohmann_json::nlohmann_json)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "$cache/include")
endif()
CONFIG
cat > "$cache/cmake/nlohmann_json/nlohmann_jsonConfigVersion.cmake" <<CONFIG
set(PACKAGE_VERSION "$json_version")
if(PACKAGE_FIND_VERSION VERSION_GREATER PACKAGE_VERSION)
  set(PACKAGE_VERSION_COMPATIBLE FALSE)
else()
  set(PACKAGE_VERSION_COMPATIBLE TRUE)
endif()
CONFIG

jobs=${BRELOX_JOBS:-2}
toolchains="$(cd "$here/../../cmake/toolchains" && pwd)"

for arch in "${archs[@]}"; do
  triplet="$arch-w64-mingw32"
  compiler="$(dpkg-query -W -f='${Version}' "g++-mingw-w64-${arch//_/-}-posix")"
  prefix="$cache/$triplet"
  key="recipe=$recipe boost=$boost_version onetbb=$tbb_version googletest=$(dpkg-query -W -f='${Version}' googletest) compiler=$compiler"
  if [ -e "$prefix/built" ] && [ "$(cat "$prefix/built")" = "$key" ]; then
    continue
  fi
  echo "Building the Windows dependencies for $arch ($key)"
  start=$SECONDS
  rm -rf "$prefix"
  mkdir -p "$prefix/lib" "$prefix/work"
  # The compilers' chatter about the dependencies' own code goes to a log,
  # shown when a step fails.
  log="$prefix/work/build.log"
  trap 'echo "building the Windows dependencies for $arch failed:" >&2; tail -n 40 "$log" >&2' ERR
  cxx="$triplet-g++-posix"
  flags=(-O2 -std=c++17 -DNDEBUG -DBOOST_ALL_NO_LIB -DBOOST_BIND_GLOBAL_PLACEHOLDERS -isystem "$cache/include")
  [ "$arch" = i686 ] && flags+=(-msse2 -mfpmath=sse)

  po_src="$(unpack_program_options)"
  mkdir -p "$prefix/work/program_options"
  pending=()
  for source in "$po_src"/src/*.cpp; do
    "$cxx" "${flags[@]}" -c "$source" -o "$prefix/work/program_options/$(basename "$source" .cpp).o" 2>>"$log" &
    pending+=($!)
    if [ ${#pending[@]} -ge "$jobs" ]; then
      wait "${pending[0]}"
      pending=("${pending[@]:1}")
    fi
  done
  for job in "${pending[@]}"; do wait "$job"; done
  objects=("$prefix"/work/program_options/*.o)
  "$triplet-ar" rcs "$prefix/lib/libboost_program_options.a" "${objects[@]}"

  tbb_src="$(unpack_onetbb)"
  # TBB_STRICT would make an unused-value warning in dynamic_link.cpp an error.
  cmake -S "$tbb_src" -B "$prefix/work/onetbb" -DCMAKE_TOOLCHAIN_FILE="$toolchains/mingw-$arch.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix/onetbb" \
    -DTBB_STRICT=OFF -DTBB_TEST=OFF -DTBBMALLOC_BUILD=OFF -DTBB_EXAMPLES=OFF >>"$log" 2>&1
  cmake --build "$prefix/work/onetbb" -j"$jobs" >>"$log" 2>&1
  cmake --install "$prefix/work/onetbb" >>"$log" 2>&1

  cmake -S /usr/src/googletest -B "$prefix/work/googletest" -DCMAKE_TOOLCHAIN_FILE="$toolchains/mingw-$arch.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix/googletest" -DBUILD_GMOCK=OFF >>"$log" 2>&1
  cmake --build "$prefix/work/googletest" -j"$jobs" >>"$log" 2>&1
  cmake --install "$prefix/work/googletest" >>"$log" 2>&1

  trap - ERR
  rm -rf "$prefix/work"
  echo "$key" > "$prefix/built"
  echo "Windows dependencies for $arch built in $((SECONDS - start)) s"
done
