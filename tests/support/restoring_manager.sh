#!/bin/sh
# A clipboard manager that keeps the clipboard from staying empty, as some desktops'
# managers do. It remembers the last copy of its kind and puts it back whenever the clipboard
# has been emptied:
#   picture (the default)  the last PNG picture, when the clipboard has no owner;
#   text                   the last text, when the clipboard offers neither a text nor a
#                          picture (no owner, or an owner that offers neither, as the
#                          program's emptied clipboard: a stricter manager than KDE's
#                          Klipper, which leaves a clipboard that offers any type alone);
#                          each time it puts the text back it adds a line to FOLDER/put.log.
# Runs until it is killed.
#
# usage: restoring_manager.sh x11|wayland FOLDER [picture|text]   (FOLDER keeps what is
# remembered; the file "watching" appears in it once the manager sees every copy)
kind="${3:-picture}"
case "$kind" in
  picture) type=image/png; saved="$2/remembered.png" ;;
  text) type=text/plain; saved="$2/remembered.txt" ;;
  *) echo "usage: $0 x11|wayland FOLDER [picture|text]" >&2; exit 2 ;;
esac
watch_log="$2/watch.log"
case "$1" in
  x11)
    x11_type=$type
    [ "$kind" = text ] && x11_type=UTF8_STRING
    targets() { xclip -o -selection clipboard -t TARGETS 2>/dev/null; }
    if [ "$kind" = text ]; then
      empty() { ! targets | grep -q -e UTF8_STRING -e image/; }
    else
      empty() { ! targets >/dev/null; }
    fi
    put() { xclip -selection clipboard -t "$x11_type" -i "$saved"; }
    # X11 has no notice of a copy for a script: look every 50 ms.
    while :; do
      case "$(targets)" in
        *"$x11_type"*) xclip -o -selection clipboard -t "$x11_type" >"$saved.new" 2>/dev/null &&
                         mv "$saved.new" "$saved" ;;
      esac
      sleep 0.05
    done &
    watching() { true; }
    ;;
  wayland)
    if [ "$kind" = text ]; then
      empty() { ! wl-paste --list-types 2>/dev/null | grep -q -e text/ -e image/; }
    else
      empty() { ! wl-paste --list-types >/dev/null 2>&1; }
    fi
    put() { wl-copy --type "$type" <"$saved"; }
    # Each new copy of the kind, as soon as it is offered. The watch is in place once the
    # compositor has sent its device the first selection event, which the protocol log shows.
    WAYLAND_DEBUG=1 wl-paste --type "$type" --watch sh -c 'cat >"$0.new" && mv "$0.new" "$0"' \
      "$saved" 2>"$watch_log" &
    watching() { grep -q 'data_control_device_v1@[0-9]*\.selection(' "$watch_log"; }
    ;;
  *) echo "usage: $0 x11|wayland FOLDER [picture|text]" >&2; exit 2 ;;
esac
trap 'kill $! 2>/dev/null; exit 0' TERM INT
until watching; do sleep 0.05; done
touch "$2/watching"  # from here on, no copy goes unseen
while :; do
  if [ -s "$saved" ] && empty; then
    put
    [ "$kind" = text ] && echo put >>"$2/put.log"
  fi
  sleep 0.05
done
