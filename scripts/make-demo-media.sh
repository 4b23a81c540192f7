#!/usr/bin/env bash
# Makes the demo's media in folder $1: short tunes, two ad jingles, covers
# and a spoken track. Skips files that already exist.
set -euo pipefail
out=${1:?usage: make-demo-media.sh FOLDER}
mkdir -p "$out"
cd "$out"

tune() {  # name, seconds, then the notes' frequencies
  local name=$1 secs=$2
  shift 2
  [[ -f $name ]] && return
  local parts=() i=0
  for f in "$@"; do
    sox -n -r 44100 -c 2 "part$i.wav" synth "$(awk "BEGIN{print $secs/$#}")" pluck "$f" fade 0 0 0.05
    parts+=("part$i.wav")
    i=$((i + 1))
  done
  sox "${parts[@]}" -C 128 "$name" norm -3
  rm -f "${parts[@]}"
}

tune song1.mp3 20 262 330 392 523 392 330 262 330
tune song2.mp3 20 294 370 440 587 440 370 294 370
tune song3.mp3 20 220 277 330 440 330 277 220 277
tune ad1.mp3 6 523 659 784 1047
tune ad2.mp3 6 784 659 523 392

for n in 301 302; do
  [[ -f cover$n.jpg ]] || convert -size 300x300 gradient:'#2a6f97'-'#f4a261' "cover$n.jpg"
done
# A font file rather than ImageMagick's default face, which a minimal install lacks.
font=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
[[ -f banner.png ]] || convert -size 1280x720 gradient:'#264653'-'#2a9d8f' -gravity center \
  -font "$font" -pointsize 72 -fill white -annotate 0 'KOVA' banner.png
[[ -f tts.mp3 ]] || sox -n -r 44100 -c 2 -C 128 tts.mp3 synth 2 sine 440 fade 0.1 2 0.1
