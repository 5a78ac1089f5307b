#!/bin/sh
# Builds and runs the task file benchmark; its peer needs python3.
set -eu
if ! command -v python3 >/dev/null 2>&1; then
    apt-get install -y python3
fi
build="${1:-build/default}"
cmake --build "$build" --target bench_task_file
"$build/bench/task_file/bench_task_file"
