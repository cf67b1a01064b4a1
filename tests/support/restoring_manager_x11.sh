#!/bin/sh
# A clipboard manager that keeps the X11 clipboard from staying empty, as some desktops'
# managers do: it remembers the last PNG picture copied and puts it back whenever the
# clipboard has been emptied. Runs until it is killed.
#
# usage: restoring_manager_x11.sh FOLDER   (FOLDER keeps the remembered picture)
saved="$1/remembered.png"
while :; do
  if targets=$(xclip -o -selection clipboard -t TARGETS 2>/dev/null); then
    case "$targets" in
      *image/png*) xclip -o -selection clipboard -t image/png >"$saved.new" 2>/dev/null &&
                     mv "$saved.new" "$saved" ;;
    esac
  elif [ -s "$saved" ]; then
    xclip -selection clipboard -t image/png -i "$saved"
  fi
  sleep 0.05
done
