# Sourced: the environment every Wine call of the project runs in.
export WINEARCH=win32
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko install is ever tried. Wine's GStreamer bridge is off: it
# serves only Wine's own decoders and its resampler DMO (which lists among
# the audio effects but cannot be hosted), and without 32-bit GStreamer
# plug-ins it prints a complaint each time that DMO is probed.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-"mscoree=;mshtml=;winegstreamer="}
