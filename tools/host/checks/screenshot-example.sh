#!/bin/sh
# Makes the known example and photographs the real window in every theme and
# both languages: the command succeeds, says it wrote six pictures, and each
# one is there.
#   screenshot-example.sh HOST XVFB-RUN FOLDER
set -u
host="$1" xvfb="$2" folder="$3"

rm -rf "$folder"
"$host" make-example "$folder" > /dev/null || { echo "make-example failed"; exit 1; }
cd "$folder" || exit 1
"$xvfb" -a "$host" screenshot --out shots close.wav room.wav overhead.wav > screenshot.txt
status=$?
cat screenshot.txt
[ "$status" -eq 0 ] || { echo "screenshot exited with $status"; exit 1; }
grep -q '^6 screenshot(s) of the window written' screenshot.txt || { echo "the command does not report six pictures"; exit 1; }
for theme in clouds night air; do
    for language in ru en; do
        [ -s "shots/korvane-$theme-$language.png" ] || { echo "shots/korvane-$theme-$language.png is missing"; exit 1; }
    done
done
