#!/bin/sh
# What a user without mureval runs for a picture at a fixed address: curl
# stores it, then feh sets it, scaled to fill.
#   user_download_script.sh URL OUTPUT-FILE
set -e
curl -sf -o "$2" "$1" && feh --no-fehbg --bg-fill "$2"
