#!/bin/sh
# Makes the known example and prints the document walk of two of its files:
# the command succeeds and the walk found both tracks with one object each.
#   document-example.sh HOST FOLDER
set -u
host="$1" folder="$2"

rm -rf "$folder"
"$host" make-example "$folder" > /dev/null || { echo "make-example failed"; exit 1; }
cd "$folder" || exit 1
"$host" document close.wav room.wav > document.txt
status=$?
cat document.txt
[ "$status" -eq 0 ] || { echo "document exited with $status"; exit 1; }
grep -q "^document walk: 2 track(s), 2 object(s), analysis requested$" document.txt || { echo "no walk of 2 tracks and 2 objects"; exit 1; }
for name in close room; do
    grep -Eq "^  track '$name' order [01]: 1 object\(s\)" document.txt || { echo "track $name not walked with its object"; exit 1; }
done
