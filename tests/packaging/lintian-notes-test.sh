#!/usr/bin/env bash
# The lintian notes check on small made-up cases: a note passes only when one
# bullet names both its tag and its word.
set -euo pipefail
check=$(dirname "$0")/check-lintian-notes.sh
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cat > "$scratch/notes.md" <<'NOTES'
# Notes

- `spelling-error-in-binary` (`brane`, `proces`): Polish words.
- `spare-manual-page` (`klt47-sim.1.gz`): the helper's page.

      an indented example that belongs to the bullet above, `lik`
- `binary-has-unneeded-section` (`.comment`): the compiler's version.
- `very-long-line-length-in-source-file` (`guide.md`): its tables.
- `debian-watch-file-is-missing`: nothing to watch.
NOTES

failures=0
# expected status | lintian line
while IFS='|' read -r expected line; do
  printf '%s\n' "$line" > "$scratch/lintian.log"
  status=0
  bash "$check" "$scratch/notes.md" "$scratch/lintian.log" 2> "$scratch/err" || status=$?
  if [ "$status" != "$expected" ]; then
    echo "FAIL: expected status $expected, got $status for: $line" >&2
    cat "$scratch/err" >&2
    failures=$((failures + 1))
  fi
done <<'CASES'
0|I: vintra-soft: spelling-error-in-binary brane brain [usr/bin/vintra-soft]
0|I: vintra-download: spelling-error-in-binary proces process [usr/bin/vintra-download]
1|I: vintra-soft: spelling-error-in-binary lik like [usr/bin/vintra-soft]
1|I: vintra-soft: spelling-error-in-binary comment [usr/bin/vintra-soft]
0|P: vintra-soft: spare-manual-page [usr/share/man/pl/man1/klt47-sim.1.gz]
1|P: vintra-soft: spare-manual-page [usr/share/man/man1/vintra-soft-demo.1.gz]
0|I: vintra-soft: binary-has-unneeded-section .comment [usr/bin/vintra-soft]
1|I: vintra-soft: binary-has-unneeded-section .note [usr/bin/vintra-soft]
1|X: vintra-soft: some-new-tag [usr/bin/vintra-soft]
0|X: vintra-soft source: very-long-line-length-in-source-file 911 > 512 [docs/guide.md:686]
1|X: vintra-soft source: very-long-line-length-in-source-file 911 > 512 [docs/other.md:5]
0|I: vintra-soft source: debian-watch-file-is-missing
1|X: vintra-soft source: upstream-metadata-file-is-missing
0|W: vintra-soft: some-warning-is-not-a-note [usr/bin/vintra-soft]
0|N: an explanation line is not a note
CASES
# Both lines of a log are checked, not only the first.
printf '%s\n' "I: vintra-soft: spelling-error-in-binary brane brain [usr/bin/vintra-soft]" \
  "I: vintra-soft: spelling-error-in-binary lik like [usr/bin/vintra-soft]" > "$scratch/lintian.log"
if bash "$check" "$scratch/notes.md" "$scratch/lintian.log" 2> /dev/null; then
  echo "FAIL: the second, unexplained line of a log passed" >&2
  failures=$((failures + 1))
fi
[ "$failures" -eq 0 ] && echo "lintian notes check: all cases passed"
exit "$failures"
