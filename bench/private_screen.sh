# Sourced by the shell benchmarks that run a program on a screen of their own.
#
# start_screen WxH: a private Xvfb of that size, 24 bits deep; exports DISPLAY
#   and sets `server` to its pid.
# start_window_manager: openbox on that screen (under wine a full-screen
#   window's end costs 2 s without one); sets `manager` to its pid.
# cpu_ticks PID: the user and system time the process has used so far, in
#   clock ticks (fields 14 and 15 of /proc/PID/stat, after the name in brackets).

start_screen() {
  ready=$(mktemp)
  Xvfb -displayfd 3 -screen 0 "$1x24" -nolisten tcp -noreset 3>"$ready" 2>/dev/null &
  server=$!
  while [ ! -s "$ready" ] && kill -0 $server 2>/dev/null; do sleep 0.1; done
  DISPLAY=:$(cat "$ready")
  export DISPLAY
  rm -f "$ready"
}

start_window_manager() {
  openbox --sm-disable >/dev/null 2>&1 &
  manager=$!
  sleep 1
}

cpu_ticks() {
  sed 's/^.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'
}
