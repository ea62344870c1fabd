# Sourced by run.sh and test.sh: installs the Debian packages the project needs.
RUN_PACKAGES="cmake ninja-build g++ pkg-config libmad0-dev libvorbis-dev libogg-dev libflac-dev
  libfaad-dev liba52-0.7.4-dev libfftw3-dev libsdl2-dev libpulse-dev qt6-base-dev libpng-dev qt6-qpa-plugins qt6-translations-l10n fonts-noto-cjk fonts-dejavu-core
  libsoundtouch-dev libtag1-dev libjpeg62-turbo-dev libmp3lame-dev libavcodec-dev libavformat-dev libopusfile-dev libebur128-dev"
TEST_PACKAGES="libgtest-dev libgmock-dev libbenchmark-dev ffmpeg lame sox flac vorbis-tools opus-tools wavpack id3v2 dbus playerctl
  clang libclang-rt-14-dev xvfb xauth
  pulseaudio pulseaudio-utils pipewire pipewire-pulse wireplumber stress-ng"

lyra_install_packages() {  # run | test
  local want="$RUN_PACKAGES"
  [ "$1" = test ] && want="$want $TEST_PACKAGES"
  local missing=()
  for p in $want; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}
