#!/bin/sh
# A Slurm array job that meshes the cached frames of a simulated scene, one
# array task per range of frames:
#
#   sbatch --array=0-6 mesh-array.sbatch /projects/dam/dam.cvn 0 69 10
#
# meshes frames 0-69 in seven tasks of ten frames (task i: frames 10i to
# 10i + 9). Slurm gives each task the cores it asks for below; corvane runs as
# many workers as the cores it may use. A task's exit status is 0 only when
# every frame of its range was meshed; the last line of its log says why
# otherwise, and "sacct" or the array's failed tasks show which ranges to
# submit again.
#SBATCH --job-name=corvane-mesh
#SBATCH --cpus-per-task=4
#SBATCH --output=corvane-mesh-%A_%a.log
set -u
if [ $# -lt 4 ]; then
  echo "usage: sbatch --array=0-N $0 SCENE FIRST LAST FRAMES_PER_TASK" >&2
  exit 2
fi
scene=$1
first=$2
last=$3
per=$4
# Frame numbers, the range size and the task number are whole numbers: a
# slip (a letter, a sign, a size of 0, a job submitted without --array) is
# refused before anything runs. The checks are the same as mesh-ranges.sh's,
# written out here because Slurm runs a copy of this script from its own
# spool folder, where no file beside it is found.
for word in "first frame:$first" "last frame:$last" "frames per task:$per" \
  "array task number:${SLURM_ARRAY_TASK_ID:-}"; do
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
task=$(decimal "$SLURM_ARRAY_TASK_ID")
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
a=$((first + task * per))
b=$((a + per - 1))
[ "$a" -gt "$last" ] && exit 0
[ "$b" -gt "$last" ] && b=$last
exec "${CORVANE:-corvane}" -auto -mesh -play "$a" "$b" "$scene"
