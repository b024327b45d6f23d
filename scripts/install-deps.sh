#!/usr/bin/env bash
# Installs the Debian packages the project needs; does nothing when all are present.
# With the argument "fuzz" also clang with libFuzzer and the sanitizer runtimes, and the
# symbolizer for their reports (scripts/fuzz.sh); with "bench" also numpy and FFTW (scripts/bench.sh).
set -euo pipefail

packages=(
    cmake ninja-build ccache g++ lld
    qtbase5-dev qtdeclarative5-dev libqt5svg5-dev libqt5serialport5-dev qtconnectivity5-dev
    qml-module-qtquick2 qml-module-qtquick-window2 qml-module-qtquick-controls
    qml-module-qtquick-layouts
    libgtest-dev libgmock-dev libbenchmark-dev libmuparser-dev
    zlib1g-dev libbz2-dev libzip-dev libcminpack-dev libusb-1.0-0-dev
    fonts-dejavu-core breeze-icon-theme
    # The document round trips' second font set (tests/support/fonts): fonts many desktops have.
    fonts-urw-base35 fonts-noto-mono fonts-droid-fallback
    libxml2-utils python3-gpxpy python3-pandas
    # The journal's page is rendered by a browser in its end-to-end test.
    chromium
    proj-data
)
if [[ "${1:-}" == fuzz ]]; then
    packages+=(clang libclang-rt-14-dev llvm)
fi
# The benchmarks time numpy beside the bundles and FFTW beside the FFT bundle (scripts/bench.sh).
if [[ "${1:-}" == bench ]]; then
    packages+=(python3-numpy libfftw3-dev)
fi

missing=()
for package in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}"
if [[ $(id -u) -eq 0 ]]; then
    apt_get=(apt-get)
else
    apt_get=(sudo apt-get)
fi
export DEBIAN_FRONTEND=noninteractive
"${apt_get[@]}" update -q
"${apt_get[@]}" install -y -q --no-install-recommends "${missing[@]}"
