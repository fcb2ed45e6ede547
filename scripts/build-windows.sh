#!/usr/bin/env bash
# Cross-builds the 64-bit Windows Lumetta.vst3 with MinGW-w64 from the same
# CMakeLists as the Linux build. Installs the missing Debian packages, builds
# static libpng and libjpeg for MinGW once from Debian's source packages into
# build/windows-deps, then configures and builds build/windows (Release).
# The module lands in
#   build/windows/Lumetta_artefacts/Release/VST3/Lumetta.vst3/Contents/x86_64-win/Lumetta.vst3
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

LUMETTA_WINDOWS_BUILD_PACKAGES=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
                                mingw-w64-x86-64-dev libz-mingw-w64-dev dpkg-dev xz-utils googletest)

toolchain="$LUMETTA_ROOT/cmake/mingw-w64-x86_64.cmake"
deps="$LUMETTA_ROOT/build/windows-deps"
prefix="$deps/prefix"
tree="$LUMETTA_ROOT/build/windows"
mingw_sysroot=/usr/x86_64-w64-mingw32

# Debian 12's versions of the two libraries that the framework's image loaders
# link; the stamp names them so that a change rebuilds the cache.
png_source=libpng1.6
jpeg_source=libjpeg-turbo
deps_stamp="$prefix/.built-$png_source-$jpeg_source-v1"

# Fetches a Debian source package (with Debian's patches applied) through a
# private apt configuration inside the cache folder, so that the machine's own
# apt sources and lists stay as they are.
fetch_debian_source() {
    local package="$1"
    local apt_dir="$deps/apt"
    local mirror
    mirror="$(sed -n 's/^URIs:[[:space:]]*\(.*debian\)[[:space:]]*$/\1/p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -n 1)"
    mirror="${mirror:-http://deb.debian.org/debian}"

    mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$deps/src"
    echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror bookworm main" > "$apt_dir/sources.list"

    local apt_options=(-o "Dir::Etc::SourceList=$apt_dir/sources.list"
                       -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
                       -o "Dir::State::Lists=$apt_dir/lists"
                       -o "Dir::Cache=$apt_dir/cache"
                       -o "APT::Sandbox::User=root"
                       -qq)
    if [ ! -e "$apt_dir/lists/.updated" ]; then
        apt-get "${apt_options[@]}" update
        touch "$apt_dir/lists/.updated"
    fi
    # apt checks the files against the signed index; dpkg-source's warnings
    # about the uploaders' own signatures go to the log with the rest.
    if ! (cd "$deps/src" && apt-get "${apt_options[@]}" source "$package") > "$deps/src/$package.log" 2>&1; then
        cat "$deps/src/$package.log" >&2
        return 1
    fi
}

# Configures, builds and installs one CMake project for MinGW into the prefix.
build_static_library() {
    local source_dir="$1" build_dir="$2"
    shift 2
    if ! { cmake -S "$source_dir" -B "$build_dir" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
                 -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF "$@" &&
           cmake --build "$build_dir" -j "$LUMETTA_JOBS" &&
           cmake --install "$build_dir"; } > "$build_dir.log" 2>&1; then
        tail -n 40 "$build_dir.log" >&2
        return 1
    fi
}

build_dependencies() {
    if [ -e "$deps_stamp" ]; then
        return 0
    fi
    echo "Building static libpng and libjpeg for MinGW into $prefix"
    rm -rf "$deps/src" "$deps/build" "$prefix"
    mkdir -p "$deps/build"
    fetch_debian_source "$png_source"
    fetch_debian_source "$jpeg_source"

    local png_dir jpeg_dir
    png_dir="$(find "$deps/src" -mindepth 1 -maxdepth 1 -type d -name "$png_source-*" | head -n 1)"
    jpeg_dir="$(find "$deps/src" -mindepth 1 -maxdepth 1 -type d -name "$jpeg_source-*" | head -n 1)"
    if [ -z "$png_dir" ] || [ -z "$jpeg_dir" ]; then
        echo "The source packages did not unpack into $deps/src" >&2
        return 1
    fi

    build_static_library "$png_dir" "$deps/build/png" \
        -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
        -DZLIB_INCLUDE_DIR="$mingw_sysroot/include" -DZLIB_LIBRARY="$mingw_sysroot/lib/libz.a"
    build_static_library "$jpeg_dir" "$deps/build/jpeg" \
        -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF -DWITH_JAVA=OFF

    # The framework's JPEG loader reads the library's internal declarations,
    # and includes jpeglib.h inside a namespace of its own after windows.h: it
    # needs "boolean" declared in that namespace even when rpcndr.h already
    # declared the same type globally.
    cp "$jpeg_dir/jpegint.h" "$prefix/include/"
    sed -i 's|^#ifndef __RPCNDR_H__.*$|#if 1  /* declare it in every scope that includes this header */|' "$prefix/include/jconfig.h"
    grep -q '^#if 1  /\* declare it' "$prefix/include/jconfig.h"

    touch "$deps_stamp"
}

lumetta_install_packages "${LUMETTA_BUILD_PACKAGES[@]}" "${LUMETTA_WINDOWS_BUILD_PACKAGES[@]}"
build_dependencies

cmake -S "$LUMETTA_ROOT" -B "$tree" \
      -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
      -DCMAKE_BUILD_TYPE=Release \
      -DLUMETTA_WINDOWS_PREFIX="$prefix" \
      -DJUCE_DIR=/usr/lib/x86_64-linux-gnu/cmake/JUCE-7.0.5 \
      "$@"
cmake --build "$tree" -j "$LUMETTA_JOBS"
echo "Built $tree/Lumetta_artefacts/Release/VST3/Lumetta.vst3"
