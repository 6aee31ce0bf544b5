# Sourced: the environment every Wine call of the project runs in.
# The width of a prefix made from here on: win32 unless the caller asked for
# win64 (a 64-bit prefix, where 32-bit programs run too, through WoW64).
export WINEARCH=${WINEARCH:-win32}
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko install is ever tried. Wine's GStreamer bridge is off: it
# serves only Wine's own decoders and its resampler DMO (which lists among
# the audio effects but cannot be hosted), and without 32-bit GStreamer
# plug-ins it prints a complaint each time that DMO is probed. Wine's ALSA
# driver is off too: sound goes through PulseAudio (or PipeWire's PulseAudio
# service), and when no sound server answers, Wine falls back to ALSA, whose
# library then prints a screen of errors before the one message that matters.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-"mscoree=;mshtml=;winegstreamer=;winealsa.drv="}

# Points Wine at PREFIX. An existing prefix keeps its own width (Wine refuses
# a WINEARCH that differs from it); a new one is made for ARCH.
#   wine_use_prefix PREFIX [ARCH]
wine_use_prefix() {
  export WINEPREFIX=$1
  local made=""
  if [ -f "$1/system.reg" ]; then made=$(sed -n 's/^#arch=//p' "$1/system.reg"); fi
  export WINEARCH=${made:-${2:-$WINEARCH}}
}
