#!/bin/sh
# Meshes the cached frames of a simulated scene in ranges, one corvane run per
# range, one after the other: the plain form of what a farm scheduler does
# with one task per range.
#
#   mesh-ranges.sh SCENE FIRST LAST [FRAMES_PER_TASK]
#
# CORVANE names the program (default: corvane on PATH); LOG_DIR the folder
# for one log per range (default: farm-logs beside the scene). Each range's
# run exits 0 only when it meshed every frame of its range; otherwise the
# last line of its log says why. The script goes on with the next range and
# exits 1 when any range failed, naming each failed range on stderr.
set -u
if [ $# -lt 3 ]; then
  echo "usage: $0 SCENE FIRST LAST [FRAMES_PER_TASK]" >&2
  exit 2
fi
scene=$1
first=$2
last=$3
per=${4:-10}
# Frame numbers and the range size are whole numbers: a slip (a letter, a
# sign, a size of 0) is refused before anything runs.
for word in "first frame:$first" "last frame:$last" "frames per task:$per"; do
  value=${word#*:}
  case $value in
    '' | *[!0-9]*)
      echo "$0: the ${word%%:*} '$value' is not a whole number" >&2
      exit 1
      ;;
  esac
  # corvane takes frame numbers up to 2147483647; the shell's arithmetic
  # would wrap a longer number round to another one.
  digits=${value#"${value%%[!0]*}"}
  if [ ${#digits} -gt 10 ] || [ "${digits:-0}" -gt 2147483647 ]; then
    echo "$0: the ${word%%:*} '$value' is past the largest, 2147483647" >&2
    exit 1
  fi
done
if [ "$per" -lt 1 ]; then
  echo "$0: the frames per task must be at least 1, not $per" >&2
  exit 1
fi
if [ "$last" -lt "$first" ]; then
  echo "$0: the last frame $last is below the first frame $first" >&2
  exit 1
fi
# Leading zeros go: the shell's arithmetic would read 010 as eight.
decimal() {
  set -- "${1#"${1%%[!0]*}"}"
  echo "${1:-0}"
}
first=$(decimal "$first")
last=$(decimal "$last")
per=$(decimal "$per")
# A scene named with a leading '-' would be taken for an option (by dirname
# and by corvane): it is named from the current folder instead.
case $scene in
  -*) scene=./$scene ;;
esac
# The scene's cached frames: a frame has particle files named with its
# number, written with at least five digits (frame 100000 and on take more),
# in the project's particles folder. A range whose first or last frame has
# none would only start runs that fail at once, one after another (up to
# frame 2147483647), so it is refused before any run. The ends are looked up
# by name: the digits of a name cannot be split from the emitter's name
# (which may end in digits) once frames pass 99999.
# The scene's folder whole: $(...) drops the last line ends of what it
# gives, which may be the end of the folder's own name.
folder=$(dirname "$scene"; echo .)
folder=${folder%??}
particles=$folder/particles
has_frame() {
  for file in "$particles"/*$(printf '%05d' "$1").bin; do
    [ -f "$file" ] && return 0
  done
  return 1
}
any=
for file in "$particles"/*[0-9][0-9][0-9][0-9][0-9].bin; do
  [ -f "$file" ] && any=1 && break
done
if [ -z "$any" ]; then
  echo "$0: no particle files of the scene in $particles" >&2
  exit 1
fi
for end in "$first" "$last"; do
  if ! has_frame "$end"; then
    echo "$0: frames $first-$last reach past the scene's particle files: none for frame $end in $particles" >&2
    exit 1
  fi
done
corvane=${CORVANE:-corvane}
logs=${LOG_DIR:-$folder/farm-logs}
mkdir -p -- "$logs" || exit 2

failed=0
a=$first
while [ "$a" -le "$last" ]; do
  b=$((a + per - 1))
  [ "$b" -gt "$last" ] && b=$last
  log=$logs/frames-$a-$b.log
  # A batch run needs no display; its log lines go to standard error.
  if "$corvane" -auto -mesh -play "$a" "$b" "$scene" >"$log" 2>&1; then
    echo "frames $a-$b: done"
  else
    status=$?
    echo "frames $a-$b: failed (exit $status): $(tail -n 1 "$log")" >&2
    failed=1
  fi
  a=$((b + 1))
done
exit $failed
