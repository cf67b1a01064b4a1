#!/bin/sh
# A clipboard manager that keeps the clipboard from staying empty, as some desktops'
# managers do: it remembers the last PNG picture copied and puts it back whenever the
# clipboard has been emptied. Runs until it is killed.
#
# usage: restoring_manager.sh x11|wayland FOLDER   (FOLDER keeps the remembered picture)
saved="$2/remembered.png"
case "$1" in
  x11)
    list() { xclip -o -selection clipboard -t TARGETS; }
    take() { xclip -o -selection clipboard -t image/png; }
    put() { xclip -selection clipboard -t image/png -i "$saved"; } ;;
  wayland)
    list() { wl-paste --list-types; }
    take() { wl-paste --no-newline --type image/png; }
    put() { wl-copy --type image/png <"$saved"; } ;;
  *) echo "usage: $0 x11|wayland FOLDER" >&2; exit 2 ;;
esac
while :; do
  if types=$(list 2>/dev/null); then
    case "$types" in
      *image/png*) take >"$saved.new" 2>/dev/null && mv "$saved.new" "$saved" ;;
    esac
  elif [ -s "$saved" ]; then
    put
  fi
  sleep 0.05
done
