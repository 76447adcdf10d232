#!/bin/sh
# Stands in for swaybg under a test sway: appends its arguments, one per
# line, and a line "--" to the file named by MUREVAL_SWAYBG_RECORD, then ends.
printf '%s\n' "$@" -- >> "$MUREVAL_SWAYBG_RECORD"
