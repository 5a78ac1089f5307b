"""Whole-process read times and peak memory of four XLSX readers (run)."""
import os
import statistics
import subprocess
import sys
import tempfile
import time
import zipfile

import xlsxwriter

ROWS, COLUMNS, RUNS = 10000, 12, 5
EMPTY_WIDE_ROWS = 1000000
MEMBERS = ["xl/worksheets/sheet1.xml", "xl/sharedStrings.xml"]
MODELS = ["nano-banana-pro", "seedream-4", "veo-3-fast", "kling-2.1", "wan-2.5"]
RATIOS = ["1:1", "16:9", "9:16", "4:3"]

OPENPYXL = """
import sys, openpyxl
book = openpyxl.load_workbook(sys.argv[1], read_only=True)
cells = sum(len(row) for row in book.worksheets[0].iter_rows(values_only=True))
print(cells)
"""


def write_sheet(path):
    book = xlsxwriter.Workbook(path)
    sheet = book.add_worksheet("批量导入模板")
    headers = ["序号", "生成类型", "模型", "比例", "时长", "输出大小", "提示词", "参考图",
               "结果URL", "图生视频URL", "状态", "记录ID"]
    sheet.write_row(0, 0, headers)
    for r in range(1, ROWS):
        sheet.write_row(r, 0, [
            r, "图片", MODELS[r % 5], RATIOS[r % 4], (r % 3) * 5, "2K",
            f"一只橘猫坐在窗台上看雨，电影感光影，第 {r} 号",
            f"https://files.example.com/ref/{r}.png,https://files.example.com/ref/{r}b.png",
            f"https://files.example.com/out/{r}.png", "", "已完成", str(10**12 + r)])
    book.close()


def write_empty_wide_rows(path):
    """A hostile sheet: a million rows that each hold one empty cell in the
    last column (XFD), then one row of text; deflated to a few dozen KB."""
    body = '<row><c r="XFD1"/></row>' * EMPTY_WIDE_ROWS + '<row><c r="A1" t="inlineStr"><is><t>end</t></is></c></row>'
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr(MEMBERS[0], '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
                         '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
                         f"<sheetData>{body}</sheetData></worksheet>")


def measure(argv, scratch):
    """Medians of wall and CPU (user + system) seconds, and the largest peak
    RSS in KiB, over RUNS whole-process runs.

    GNU time stands between us and the reader: a child forked from this
    Python process would report our own resident size as its peak."""
    walls, cpus, peaks = [], [], []
    report = os.path.join(scratch, "time.out")
    for _ in range(RUNS):
        start = time.perf_counter()
        proc = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", report] + argv,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        _, status, usage = os.wait4(proc.pid, 0)
        walls.append(time.perf_counter() - start)
        cpus.append(usage.ru_utime + usage.ru_stime)
        if os.waitstatus_to_exitcode(status) != 0:
            sys.exit(f"{argv[0]} failed: {proc.stderr.read().decode(errors='replace')}")
        with open(report) as lines:
            peaks.append(int(lines.read().split()[-1]))
    return statistics.median(walls), statistics.median(cpus), max(peaks)


def main():
    bench_dir = sys.argv[1]
    with tempfile.TemporaryDirectory() as tmp:
        sheet = os.path.join(tmp, "tasks.xlsx")
        write_sheet(sheet)
        with zipfile.ZipFile(sheet) as archive:
            xml_bytes = sum(archive.getinfo(name).file_size for name in MEMBERS)
        readers = {
            "unzip -p (floor)": ["unzip", "-p", sheet] + MEMBERS,
            "read_xlsx_rows": [os.path.join(bench_dir, "bench_xlsx_read_rows"), sheet],
            "xlsx2csv": ["xlsx2csv", sheet],
            "openpyxl read-only": ["/usr/bin/python3", "-c", OPENPYXL, sheet],
        }
        print(f"sheet {ROWS} x {COLUMNS}, {os.path.getsize(sheet)} bytes zipped, "
              f"{xml_bytes} bytes of XML in the two members; median of {RUNS}")
        results = {name: measure(argv, tmp) for name, argv in readers.items()}
    floor_wall, floor_cpu, _ = results["unzip -p (floor)"]
    ours_wall, ours_cpu, ours_peak = results["read_xlsx_rows"]
    for name, (wall, cpu, peak) in results.items():
        print(f"  {name:20s} wall {wall * 1000:7.1f} ms (x{wall / floor_wall:5.2f} of unzip)  "
              f"cpu {cpu * 1000:7.1f} ms (x{cpu / floor_cpu:5.2f})  peak RSS {peak / 1024:6.1f} MiB")
    print(f"read_xlsx_rows / unzip floor: wall {ours_wall / floor_wall:.2f}, cpu {ours_cpu / floor_cpu:.2f}"
          "  [target <= 3]")
    for peer in ("xlsx2csv", "openpyxl read-only"):
        wall, cpu, _ = results[peer]
        print(f"{peer} / read_xlsx_rows: wall {wall / ours_wall:.2f}, cpu {cpu / ours_cpu:.2f}"
              + ("  [target >= 4]" if peer == "xlsx2csv" else ""))
    print(f"read_xlsx_rows peak RSS / XML size: {ours_peak * 1024 / xml_bytes:.2f}  [target < 4]")

    with tempfile.TemporaryDirectory() as tmp:
        hostile = os.path.join(tmp, "wide.xlsx")
        write_empty_wide_rows(hostile)
        floor_wall, floor_cpu, _ = measure(["unzip", "-p", hostile, MEMBERS[0]], tmp)
        wall, cpu, _ = measure([os.path.join(bench_dir, "bench_xlsx_read_rows"), hostile], tmp)
        zipped = os.path.getsize(hostile)
    print(f"{EMPTY_WIDE_ROWS} empty rows reaching XFD, {zipped} bytes zipped: "
          f"read_xlsx_rows wall {wall * 1000:.1f} ms, unzip -p {floor_wall * 1000:.1f} ms")
    print(f"empty XFD rows: read_xlsx_rows / unzip floor: wall {wall / floor_wall:.2f}, cpu {cpu / floor_cpu:.2f}"
          "  [target: the sheet's own ratio above]")


if __name__ == "__main__":
    main()
