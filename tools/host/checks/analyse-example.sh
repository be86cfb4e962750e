#!/bin/sh
# Makes an example, analyses it with its known values and checks the result:
# the command succeeds, every file is a row of the table with a known value,
# and at least FLOOR of them are found within one sample with the right
# polarity (the table's own count must agree). FLOOR may name tracks that
# must be among them: "6:kick,snare-top".
#   analyse-example.sh HOST FOLDER FLOOR[:TRACK,...] "MAKE-EXAMPLE OPTIONS" FILE...
set -u
host="$1" folder="$2" floor="${3%%:*}" options="$4"
case "$3" in *:*) required="${3#*:}" ;; *) required="" ;; esac
shift 4

rm -rf "$folder"
# shellcheck disable=SC2086 # the options are words
"$host" make-example $options "$folder" > /dev/null || { echo "make-example failed"; exit 1; }
cd "$folder" || exit 1
"$host" analyse --known known.txt "$@" > analyse.txt
status=$?
cat analyse.txt
[ "$status" -eq 0 ] || { echo "analyse exited with $status"; exit 1; }

awk -v files="$#" -v floor="$floor" -v required="$required" '
    /^track +group +found/ { table = 1; next }
    table && /^\(delays/ { table = 0; next }
    table && NF > 0 {
        ++rows
        if (NF >= 7) { ++known; if ($7 == "yes") { ++hits; found[$1] = 1 } else missed = missed " " $1 }
        else unknown = unknown " " $1
    }
    / known values found within one sample/ { summary = $1; compared = $3 }
    END {
        bad = 0
        if (rows != files) { print "the table has " rows + 0 " track row(s), not " files; bad = 1 }
        if (known != files) { print "track(s) without a known value:" unknown; bad = 1 }
        if (summary != hits + 0 || compared != known + 0) { print "the summary says " summary " of " compared ", the table " hits + 0 " of " known + 0; bad = 1 }
        count = split (required, names, ",")
        for (k = 1; k <= count; ++k)
            if (!(names[k] in found)) { print "required track " names[k] " not found within one sample"; bad = 1 }
        if (hits + 0 < floor) { print hits + 0 " of " files " found within one sample, fewer than the " floor " reached before; missed:" missed; bad = 1 }
        if (!bad) print "checked: " hits + 0 " of " files " found (at least " floor " required" (count > 0 ? ", among them " required : "") ")"
        exit bad
    }' analyse.txt
