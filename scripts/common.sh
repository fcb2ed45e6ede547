# Shared by the project's commands: installs missing Debian packages and
# knows where the build trees live. Sourced, not run.

LUMETTA_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
LUMETTA_JOBS="${LUMETTA_JOBS:-$(nproc)}"

# Packages that building the plug-in needs.
LUMETTA_BUILD_PACKAGES=(cmake g++ make pkg-config juce-modules-source libfreetype-dev libcurl4-openssl-dev ca-certificates)
# Packages that building and running the tests and the benchmark add.
LUMETTA_TEST_PACKAGES=(libgtest-dev libbenchmark-dev libxcomposite-dev xvfb xauth)

# Installs the named Debian packages that are not installed yet.
lumetta_install_packages() {
    local missing=()
    local package
    for package in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$package")
        fi
    done
    if [ ${#missing[@]} -eq 0 ]; then
        return 0
    fi

    local run_as_root=()
    if [ "$(id -u)" -ne 0 ]; then
        if command -v sudo >/dev/null 2>&1; then
            run_as_root=(sudo)
        else
            echo "Missing packages (${missing[*]}) and no root rights to install them." >&2
            return 1
        fi
    fi

    echo "Installing: ${missing[*]}"
    "${run_as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    "${run_as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# Configures (when needed) and builds one build tree: tree, build type, extra cmake arguments.
lumetta_build_tree() {
    local tree="$1" type="$2"
    shift 2
    cmake -S "$LUMETTA_ROOT" -B "$LUMETTA_ROOT/build/$tree" -DCMAKE_BUILD_TYPE="$type" "$@"
    cmake --build "$LUMETTA_ROOT/build/$tree" -j "$LUMETTA_JOBS"
}
