#!/usr/bin/python3
"""Reads an .xls workbook with tools written elsewhere and prints what they saw as JSON.

  xls_probe.py xlrd FILE       xlrd's view: BIFF version, sheets, cell values with their
                               font, number format and alignment, column widths, window flags
  xls_probe.py logs FILE       the complete logs as xlrd reads them, in brief (a long day's
                               millions of cells would not fit a reasonable JSON): every
                               sheet's name, and per "Complete Log" sheet its title, field
                               names, number of entries and the first column's values joined
                               ("1-16381" for a run of consecutive numbers)
  xls_probe.py gnumeric FILE   gnumeric's view (ssconvert --recalc): each cell's text as the
                               CSV export shows it after recalculation, formulas as gnumeric
                               reads them, print scale and orientation

Cells are keyed "A1", "B4" ...; a failure prints {"error": ...} and exits with 2.
"""
import csv
import glob
import json
import os
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET


def col_name(c):
    s = ""
    c += 1
    while c:
        c, r = divmod(c - 1, 26)
        s = chr(65 + r) + s
    return s


def with_xlrd(path):
    import xlrd
    book = xlrd.open_workbook(path, formatting_info=True)
    out = {"biff_version": book.biff_version, "sheets": []}
    for sh in book.sheets():
        cells = {}
        for r in range(sh.nrows):
            for c in range(sh.ncols):
                cell = sh.cell(r, c)
                if cell.ctype in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK):
                    continue
                xf = book.xf_list[cell.xf_index]
                font = book.font_list[xf.font_index]
                fmt = book.format_map[xf.format_key].format_str if xf.format_key in book.format_map else ""
                cells[col_name(c) + str(r + 1)] = {
                    "v": cell.value,
                    "t": "text" if cell.ctype == xlrd.XL_CELL_TEXT else "number",
                    "font": font.name, "size": font.height // 20, "bold": bool(font.bold),
                    "underline": font.underline_type, "colour": font.colour_index,
                    "fmt": fmt, "halign": xf.alignment.hor_align, "valign": xf.alignment.vert_align,
                    "wrap": xf.alignment.text_wrapped, "locked": xf.protection.cell_locked,
                }
        widths = {col_name(c): info.width for c, info in sh.colinfo_map.items()}
        out["sheets"].append({
            "name": sh.name, "cells": cells, "widths": widths,
            "gridlines": bool(sh.show_grid_lines), "headings": bool(sh.show_sheet_headers),
        })
    return out


def col_number(name):
    n = 0
    for ch in name:
        n = n * 26 + ord(ch) - 64
    return n - 1


def shift(text, row0, col0, row, col):
    """The formula `text` of cell (row0, col0) as it reads when copied to (row, col)."""
    def moved(m):
        c = m.group(2) if m.group(1) else col_name(col_number(m.group(2)) + col - col0)
        r = m.group(4) if m.group(3) else str(int(m.group(4)) + row - row0)
        return m.group(1) + c + m.group(3) + r
    return re.sub(r"(\$?)([A-Z]{1,2})(\$?)(\d+)", moved, text)


def with_gnumeric(path):
    tmp = tempfile.mkdtemp(prefix="xlsprobe")
    xml_path = os.path.join(tmp, "book.xml")
    run = lambda *a: subprocess.run(["ssconvert", "--recalc", *a], check=True,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    run("-T", "Gnumeric_XmlIO:sax:0", path, xml_path)
    run("-S", "-T", "Gnumeric_stf:stf_csv", path, os.path.join(tmp, "sheet%n.csv"))
    ns = {"gnm": "http://www.gnumeric.org/v10.dtd"}
    root = ET.parse(xml_path).getroot()
    out = {"sheets": []}
    for n, sheet in enumerate(root.iter("{http://www.gnumeric.org/v10.dtd}Sheet")):
        name = sheet.find("gnm:Name", ns).text
        formulas = {}
        shared = {}  # gnumeric writes a repeated relative formula once and names it by ExprID
        for cell in sheet.iter("{http://www.gnumeric.org/v10.dtd}Cell"):
            text = cell.text or ""
            row, col = int(cell.get("Row")), int(cell.get("Col"))
            expr_id = cell.get("ExprID")
            if text.startswith("="):
                if expr_id:
                    shared[expr_id] = (text, row, col)
            elif expr_id in shared:
                text = shift(*shared[expr_id], row, col)
            else:
                continue
            formulas[col_name(col) + str(row + 1)] = text
        scale = sheet.find("gnm:PrintInformation/gnm:Scale", ns)
        orient = sheet.find("gnm:PrintInformation/gnm:orientation", ns)
        cells = {}
        with open(os.path.join(tmp, "sheet%d.csv" % n), newline="", encoding="utf-8") as f:
            for r, row in enumerate(csv.reader(f)):
                for c, v in enumerate(row):
                    if v != "":
                        cells[col_name(c) + str(r + 1)] = v
        out["sheets"].append({
            "name": name, "cells": cells, "formulas": formulas,
            "scale": None if scale is None else scale.get("percentage"),
            "scale_type": None if scale is None else scale.get("type"),
            "orientation": None if orient is None else orient.text,
        })
    for f in glob.glob(os.path.join(tmp, "*")):
        os.remove(f)
    os.rmdir(tmp)
    return out


def runs(values):
    """Consecutive whole numbers as "a-b" pieces, anything else as itself."""
    out = []
    for v in values:
        if isinstance(v, float) and v.is_integer():
            v = int(v)
        if out and isinstance(v, int) and isinstance(out[-1][1], int) and v == out[-1][1] + 1:
            out[-1][1] = v
        else:
            out.append([v, v])
    return ",".join(str(a) if a == b else "%s-%s" % (a, b) for a, b in out)


def with_xlrd_logs(path):
    import xlrd
    book = xlrd.open_workbook(path, on_demand=True)
    out = {"sheets": [{"name": n} for n in book.sheet_names()], "logs": {}}
    for name in book.sheet_names():
        if not name.startswith("Complete Log"):
            continue
        sh = book.sheet_by_name(name)
        ids = [sh.cell_value(r, 0) for r in range(3, sh.nrows)]
        out["logs"][name] = {
            "title": sh.cell_value(0, 0) if sh.nrows else "",
            "fields": [sh.cell_value(2, c) for c in range(sh.ncols)] if sh.nrows > 2 else [],
            "rows": len(ids),
            "ids": runs([int(v) if isinstance(v, str) and v.isdigit() else v for v in ids]),
        }
        book.unload_sheet(name)
    return out


def main():
    mode, path = sys.argv[1], sys.argv[2]
    try:
        result = {"xlrd": with_xlrd, "logs": with_xlrd_logs}.get(mode, with_gnumeric)(path)
    except Exception as e:  # the caller shows the reason
        print(json.dumps({"error": "%s: %s" % (type(e).__name__, e)}))
        sys.exit(2)
    print(json.dumps(result))


if __name__ == "__main__":
    main()
