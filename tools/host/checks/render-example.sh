#!/bin/sh
# Makes the known example, renders it through the playback renderer and
# checks what was played: the command succeeds; its table moves every track
# onto the group's reference with its known delay and polarity (within one
# sample) and leaves the reference as recorded; the mix and every track are
# written; and the written tracks, measured again against the written
# reference, line up with it (no delay within a quarter sample, no polarity
# flip).
#   render-example.sh HOST FOLDER FILE...   (known.txt holds the files'
#                                            delays against the first one)
set -u
host="$1" folder="$2"

rm -rf "$folder"
"$host" make-example "$folder" > /dev/null || { echo "make-example failed"; exit 1; }
cd "$folder" || exit 1
shift 2
"$host" render --out aligned "$@" > render.txt
status=$?
cat render.txt
[ "$status" -eq 0 ] || { echo "render exited with $status"; exit 1; }

bad=0
for file in mix.wav "$@"; do
    [ -s "aligned/$file" ] || { echo "aligned/$file is missing"; bad=1; }
done

# The table against known.txt (the first file is not in it: 0, +1). A track
# moved onto the reference has its delay plus its known arrival equal to the
# reference's arrival, and its polarity times its known one equal to the
# reference's; the reference itself is played as recorded.
placement="$(awk -v files="$*" '
    FNR == NR { if ($0 !~ /^#/ && NF >= 3) { name = $1; sub(/\.wav$/, "", name); delay[name] = $2; pol[name] = $3 } next }
    /^track +delay/ { table = 1; next }
    table && /^mix / { table = 0 }
    table && NF >= 3 { seen[$1] = 1
        want = ($1 in delay) ? delay[$1] : 0; wantPol = ($1 in pol) ? pol[$1] + 0 : 1
        sum = $2 + want; sign = ($3 + 0) * wantPol
        if (!rows++) { firstName = $1; firstSum = sum; firstSign = sign }
        diff = sum - firstSum; if (diff < 0) diff = -diff
        if (diff > 1 || sign != firstSign) {
            print "track " $1 " rendered with delay " $2 " polarity " $3 ": against " firstName " that is not its known " want " polarity " wantPol > "/dev/stderr"
            bad = 1 }
        if ($2 >= -0.25 && $2 <= 0.25 && $3 + 0 == 1) reference = $1 }
    END {
        n = split(files, f, " ")
        for (i = 1; i <= n; ++i) { name = f[i]; sub(/\.wav$/, "", name); if (!(name in seen)) { print "track " name " is not in the table" > "/dev/stderr"; bad = 1 } }
        if (reference == "") { print "no track is played as recorded (the reference)" > "/dev/stderr"; bad = 1 }
        if (bad) exit 1
        print reference
    }
' known.txt render.txt)" || bad=1

# The written tracks measured against the written reference.
if [ "$bad" -eq 0 ]; then
    reference="$placement.wav"
    : > aligned/known.txt
    others=""
    for file in "$@"; do
        [ "$file" = "$reference" ] && continue
        echo "$file 0 1" >> aligned/known.txt
        others="$others $file"
    done
    # shellcheck disable=SC2086 # the file names are words
    (cd aligned && "$host" measure --known known.txt "$reference" $others) > measure.txt
    status=$?
    [ "$status" -eq 0 ] || { cat measure.txt; echo "the written tracks do not line up with the reference (measure exited with $status)"; bad=1; }
fi
[ "$bad" -eq 0 ] && echo "checked: every track rendered onto the reference with its known delay and polarity, and written so"
exit "$bad"
