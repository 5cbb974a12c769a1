#!/bin/sh
# Shows the three dialogs on a virtual X screen, photographs them (BMP from the host, PNG kept beside)
# and checks their structure.
#   screenshots.sh WINE_RUN winamp.exe in_pellidor.dll FOLDER SONG
set -u
launcher=$1 host=$2 plugin=$3 folder=$4 song=$5
rm -rf "$folder" && mkdir -p "$folder/pictures"
for tool in xvfb-run convert identify; do
  command -v $tool >/dev/null || { echo "FAILED: $tool is not installed"; echo "0 passed, 1 failed"; exit 1; }
done

xvfb-run -a -s '-screen 0 1024x768x24' sh -c '
  "$1" --x11 "$2" --plugin "$3" --folder "$4" --scenario screenshots --out "$4/pictures" --song "$5"
  r=$?
  "$1" --x11 --wait
  exit $r' sh "$launcher" "$host" "$plugin" "$folder" "$song"
result=$?

passed=0 failed=0
for name in about configuration song-information; do
  bmp=$folder/pictures/$name.bmp png=$folder/pictures/$name.png
  if [ -f "$bmp" ] && convert "$bmp" "$png" && [ "$(identify -format '%wx%h' "$bmp")" = "$(identify -format '%wx%h' "$png")" ]; then
    passed=$((passed + 1)); echo "ok: $png ($(identify -format '%wx%h' "$png"))"
  else
    failed=$((failed + 1)); echo "FAILED: no PNG picture of the $name dialog"
  fi
done
echo "$passed passed, $failed failed"
[ "$result" -eq 0 ] && [ "$failed" -eq 0 ]
