#!/bin/sh
# What a user without mureval runs for the Bing picture: the archive document,
# its image path with jq, the image, then feh sets it, scaled to fill.
#   user_script.sh HOST:PORT OUTPUT-FILE     (CURL_CA_BUNDLE trusts the host)
set -e
path=$(curl -sf "https://$1/HPImageArchive.aspx?format=js&idx=0&n=1&mkt=en-US" | jq -r '.images[0].url')
curl -sf -o "$2" "http://$1$path"
feh --no-fehbg --bg-fill "$2"
