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
scene=$1
first=$2
last=$3
per=$4
a=$((first + SLURM_ARRAY_TASK_ID * per))
b=$((a + per - 1))
[ "$a" -gt "$last" ] && exit 0
[ "$b" -gt "$last" ] && b=$last
exec "${CORVANE:-corvane}" -auto -mesh -play "$a" "$b" "$scene"
