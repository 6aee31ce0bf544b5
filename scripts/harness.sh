# Sourced by the test and benchmark commands: the platform a run stands on.
#   harness_prepare ROOT BUILD_DIR  set-up and build first (both widths, or
#                             those of KORVEL_WIDTHS); the harness is then
#                             stopped when the calling script exits
#   harness_start BUILD_DIR WINEARCH [NAME]
#                             a fresh Wine prefix (win32 or win64) with the
#                             build's test effects installed, an X display
#                             and a sound server, all below BUILD_DIR/NAME
#                             (default: harness)
#   harness_stop              ends all of it
# Everything is made anew for each run; one harness runs at a time.

harness_root=""
harness_xvfb_pid=""

# Set-up and build; whatever harness runs is ended when the calling script
# exits.
harness_prepare() {
  local root=$1 build=$2
  bash "$root/scripts/setup.sh"
  KORVEL_BUILD_DIR=$build bash "$root/scripts/build.sh"
  trap harness_stop EXIT
}

harness_log() { echo "harness: $*" >&2; }

harness_start() {
  local build=$1
  local here
  here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
  export WINEARCH=$2
  . "$here/wine-env.sh"
  # Every program the run starts, each with the loader of its width.
  export PATH="$here/bin:$PATH"
  harness_root="$build/${3:-harness}"
  rm -rf "$harness_root"
  mkdir -p "$harness_root"

  harness_start_display
  harness_start_sound
  harness_start_prefix "$build"
}

# Windows and dialogs need an X display.
harness_start_display() {
  local fdfile="$harness_root/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fdfile" >"$harness_root/xvfb.log" 2>&1 &
  harness_xvfb_pid=$!
  local i
  for i in $(seq 100); do
    [ -s "$fdfile" ] && break
    sleep 0.1
  done
  export DISPLAY=":$(tr -d '\n' <"$fdfile")"
}

# A PulseAudio daemon with a null sink gives Wine's DirectSound a device;
# tests record the sink's monitor to hear what was played.
harness_start_sound() {
  export XDG_RUNTIME_DIR="$harness_root/pulse-runtime"
  mkdir -p "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  export KORVEL_TEST_SINK=korvel_test_sink
  export PULSE_SINK=$KORVEL_TEST_SINK
  HOME="$harness_root" pulseaudio -n --daemonize=yes --exit-idle-time=-1 --use-pid-file=yes \
    -L "module-null-sink sink_name=$KORVEL_TEST_SINK rate=44100 channels=2" \
    -L module-native-protocol-unix \
    --log-target=file:"$harness_root/pulseaudio.log" >/dev/null 2>&1 ||
    harness_log "no sound server; output tests will fail"
}

harness_start_prefix() {
  local build=$1
  export WINEPREFIX="$harness_root/prefix"
  mkdir -p "$WINEPREFIX"
  # One wineserver for the whole run, so that tests do not each pay its start.
  wineserver -p
  wineboot -i >"$harness_root/wineboot.log" 2>&1
  local fixtures="$build/bin/KorvelFixtures.dll"
  if [ -f "$fixtures" ]; then
    wine regsvr32 /s "$(winepath -w "$fixtures")" >"$harness_root/regsvr32.log" 2>&1 ||
      { harness_log "installing the test effects failed"; cat "$harness_root/regsvr32.log" >&2; return 1; }
  fi
  # The shipped sample effects too: the host tool's tests run on them.
  local samples="$build/bin/KorvelSamples.dll"
  if [ -f "$samples" ]; then
    wine regsvr32 /s "$(winepath -w "$samples")" >>"$harness_root/regsvr32.log" 2>&1 ||
      { harness_log "installing the sample effects failed"; cat "$harness_root/regsvr32.log" >&2; return 1; }
  fi
}

harness_stop() {
  [ -n "$harness_root" ] || return 0
  if [ -n "${WINEPREFIX:-}" ]; then wineserver -k >/dev/null 2>&1 || true; fi
  if [ -n "${XDG_RUNTIME_DIR:-}" ]; then pulseaudio -k >/dev/null 2>&1 || true; fi
  if [ -n "$harness_xvfb_pid" ]; then
    kill "$harness_xvfb_pid" >/dev/null 2>&1 || true
    wait "$harness_xvfb_pid" 2>/dev/null || true
  fi
  unset WINEPREFIX XDG_RUNTIME_DIR DISPLAY
  harness_root=""
  harness_xvfb_pid=""
}
