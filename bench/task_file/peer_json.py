"""The peer of bench_task_file: Python's json module saving and loading the
same task document the same way (two-space indent, raw non-ASCII, temporary
file, fsync, atomic rename). Prints the median seconds of each as JSON."""
import json
import os
import statistics
import sys
import time


def save_cycle(document, path):
    text = json.dumps(document, ensure_ascii=False, indent=2)
    temp = path + ".tmp"
    with open(temp, "w", encoding="utf-8") as handle:
        handle.write(text)
        handle.flush()
        os.fsync(handle.fileno())
    os.replace(temp, path)
    folder = os.open(os.path.dirname(path) or ".", os.O_RDONLY)
    try:
        os.fsync(folder)
    finally:
        os.close(folder)


def load(path):
    with open(path, "r", encoding="utf-8") as handle:
        return json.load(handle)


def main():
    source, work, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])
    document = load(source)
    saves, loads = [], []
    for _ in range(rounds):
        started = time.perf_counter()
        save_cycle(document, work)
        saves.append(time.perf_counter() - started)
        started = time.perf_counter()
        loaded = load(work)
        loads.append(time.perf_counter() - started)
        assert len(loaded["tasks"]) == len(document["tasks"])
    print(json.dumps({"save": statistics.median(saves), "load": statistics.median(loads)}))


if __name__ == "__main__":
    main()
