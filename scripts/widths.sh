# Sourced: the two widths Korvel is built for, and where each one lives.
#   32  i686, in BUILD itself, run in a 32-bit Wine prefix
#   64  x86_64, in BUILD/x64, run in a 64-bit Wine prefix
# KORVEL_WIDTHS (default "32 64") narrows the build and the test run to one.
korvel_widths=${KORVEL_WIDTHS:-"32 64"}

korvel_check_width() {
  case $1 in
    32|64) ;;
    *) echo "unknown width '$1': 32 or 64" >&2; return 1 ;;
  esac
}

# The build folder of a width below the build root.
korvel_width_build() {
  if [ "$2" = 64 ]; then echo "$1/x64"; else echo "$1"; fi
}

korvel_width_toolchain() {
  if [ "$2" = 64 ]; then echo "$1/cmake/x86_64-w64-mingw32.cmake"; else echo "$1/cmake/i686-w64-mingw32.cmake"; fi
}

korvel_width_winearch() {
  if [ "$1" = 64 ]; then echo win64; else echo win32; fi
}
