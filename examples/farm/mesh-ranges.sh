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
# number in the project's particles folder, "<prefix><number>.bin", the
# number written as printf's "%05d" writes it (00012, 100000). A range whose
# first or last frame has none would only start runs that fail at once, one
# after another (up to frame 2147483647), so it is refused before any run.
# A prefix may end in digits itself ("Circle01" at frame 12 and "Circle0" at
# frame 100012 both write Circle0100012.bin): a number past five characters
# is taken only when its prefix's file of frame 99999 (of -9999 below) is
# there, as a run that wrote frame 100012 wrote frame 99999 first; otherwise
# the number is the last five characters. The mesh dispatcher reads the
# names alike.
# The scene's folder whole: $(...) drops the last line ends of what it
# gives, which may be the end of the folder's own name.
folder=$(dirname -- "$scene"; echo .)
folder=${folder%??}
particles=$folder/particles
found=$(
  for file in "$particles"/*.bin "$particles"/.*.bin; do
    # A name holding a line break is none corvane writes (the folder's
    # own name may hold one).
    case ${file##*/} in *'
'*) continue ;; esac
    [ -f "$file" ] && printf '%s\n' "${file##*/}"
  done | awk -v first="$first" -v last="$last" '
    # A number as corvane writes it: five characters (digits, or a minus
    # and four digits not all 0), or more with no leading zero.
    function valid(t,  minus, d) {
      if (length(t) < 5) return 0
      minus = substr(t, 1, 1) == "-"
      d = minus ? substr(t, 2) : t
      if (d == "" || length(d) > 11 || d ~ /[^0-9]/) return 0
      if (length(t) == 5) return !(minus && d ~ /^0+$/)
      return substr(d, 1, 1) != "0"
    }
    function decimal(t,  minus, d) {
      minus = substr(t, 1, 1) == "-"
      d = minus ? substr(t, 2) : t
      sub(/^0+/, "", d)
      if (d == "") d = "0"
      return (minus ? "-" : "") d
    }
    /\.bin$/ { body[++n] = substr($0, 1, length($0) - 4); seen[body[n]] = 1 }
    END {
      for (i = 1; i <= n; i++) {
        b = body[i]
        five = ""
        longer = ""
        for (k = 5; k <= length(b) && k <= 12; k++) {
          t = substr(b, length(b) - k + 1)
          if (!valid(t)) continue
          if (k == 5) five = decimal(t)
          else if (longer == "" && (substr(b, 1, length(b) - k) (substr(t, 1, 1) == "-" ? "-9999" : "99999")) in seen)
            longer = decimal(t)
        }
        number = longer != "" ? longer : five
        if (number == "") continue
        any = 1
        if (number == first "") has_first = 1
        if (number == last "") has_last = 1
      }
      print (any ? 1 : 0) (has_first ? 1 : 0) (has_last ? 1 : 0)
    }'
)
if [ "${found%??}" != 1 ]; then
  echo "$0: no particle files of the scene in $particles" >&2
  exit 1
fi
for end in "$first" "$last"; do
  if [ "$end" = "$first" ]; then flag=${found#?}; flag=${flag%?}; else flag=${found#??}; fi
  if [ "$flag" != 1 ]; then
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
