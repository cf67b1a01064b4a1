#!/bin/sh
# A clipboard manager that keeps the clipboard from staying empty, as some desktops'
# managers do: it remembers the last PNG picture copied and puts it back whenever the
# clipboard has been emptied. Runs until it is killed.
#
# usage: restoring_manager.sh x11|wayland FOLDER   (FOLDER keeps the remembered picture;
# the file "watching" appears in it once the manager sees every copy)
saved="$2/remembered.png"
watch_log="$2/watch.log"
case "$1" in
  x11)
    empty() { ! xclip -o -selection clipboard -t TARGETS >/dev/null 2>&1; }
    put() { xclip -selection clipboard -t image/png -i "$saved"; }
    # X11 has no notice of a copy for a script: look every 50 ms.
    while :; do
      case "$(xclip -o -selection clipboard -t TARGETS 2>/dev/null)" in
        *image/png*) xclip -o -selection clipboard -t image/png >"$saved.new" 2>/dev/null &&
                       mv "$saved.new" "$saved" ;;
      esac
      sleep 0.05
    done &
    watching() { true; }
    ;;
  wayland)
    empty() { ! wl-paste --list-types >/dev/null 2>&1; }
    put() { wl-copy --type image/png <"$saved"; }
    # Each new picture, as soon as it is offered. The watch is in place once the compositor
    # has sent its device the first selection event, which the protocol log shows.
    WAYLAND_DEBUG=1 wl-paste --type image/png --watch sh -c 'cat >"$0.new" && mv "$0.new" "$0"' \
      "$saved" 2>"$watch_log" &
    watching() { grep -q 'data_control_device_v1@[0-9]*\.selection(' "$watch_log"; }
    ;;
  *) echo "usage: $0 x11|wayland FOLDER" >&2; exit 2 ;;
esac
trap 'kill $! 2>/dev/null; exit 0' TERM INT
until watching; do sleep 0.05; done
touch "$2/watching"  # from here on, no copy goes unseen
while :; do
  if [ -s "$saved" ] && empty; then
    put
  fi
  sleep 0.05
done
