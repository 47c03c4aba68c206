#!/usr/bin/env bash
# Checks that every note lintian left is explained in the notes file: for each
# informational, pedantic or experimental line ("I: package: tag word ..."),
# one bullet of the notes must name the tag and the word in backticks, so that
# a new misspelt word or another file with the same tag is not waved through by
# an older explanation. The word is the first one after the tag, or, when the
# note only points at a file ("tag [usr/share/man/...]") or its first word is
# a number (a length, say), that file's name.
# A note with neither (about the package as a whole) needs only its tag.
# Lines with errors or warnings are not this script's business.
# Usage: check-lintian-notes.sh NOTES_FILE LINTIAN_LOG
# Exit status 0 when all are explained, 1 otherwise (each missing one named).
set -euo pipefail
notes=$1
log=$2

# The notes' bullets, one per line: a bullet runs from its "- " to the next
# bullet or heading, indented examples included.
bullets=$(awk '
  /^- / { if (b != "") print b; b = $0; next }
  /^#/ { if (b != "") print b; b = ""; next }
  b != "" { b = b " " $0 }
  END { if (b != "") print b }' "$notes")

status=0
while IFS= read -r line; do
  rest=${line#*: }   # package: tag ...
  rest=${rest#*: }   # tag ...
  read -r tag word _ <<< "$rest"
  if [[ -z ${word:-} || $word == \[* || $word =~ ^[0-9]+$ ]]; then
    pointer=$(sed -n 's/.*\[\([^]]*\)\]$/\1/p' <<< "$rest")
    pointer=${pointer%%:*}
    word=${pointer##*/}
  fi
  # A note about the package as a whole names no word: its tag is enough.
  if ! grep -F -- "\`$tag\`" <<< "$bullets" | grep -q -F -- "\`${word:-$tag}\`"; then
    echo "lintian note not explained in $(basename "$notes"): $tag $word ($line)" >&2
    status=1
  fi
done < <(grep -E '^[IPX]: ' "$log" || true)
exit $status
