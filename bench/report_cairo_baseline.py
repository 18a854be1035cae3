#!/usr/bin/python3
"""The baseline of bench_report_options: the rows of one report streamed into a PDF file with
cairo, one row at a time, as a plain program without a report engine would print them.

    report_cairo_baseline.py ROWS.DB OUT.PDF PAGES

ROWS.DB holds the report's rows in order in the table "rows". Every non-empty value is drawn as
a text line in three columns of 8-point DejaVu Sans on Letter pages; the rows are spread over
PAGES pages (the number the program printed), so both files hold the same texts on as many
pages. Prints "rows pages" on stdout.
"""
import sqlite3
import sys

import cairo

PT_PER_MM = 72.0 / 25.4


def main():
    db, out, pages = sys.argv[1], sys.argv[2], max(1, int(sys.argv[3]))
    con = sqlite3.connect(db)
    total = con.execute("SELECT count(*) FROM rows").fetchone()[0]
    surface = cairo.PDFSurface(out, 215.9 * PT_PER_MM, 279.4 * PT_PER_MM)
    cr = cairo.Context(surface)
    cr.select_font_face("DejaVu Sans", cairo.FONT_SLANT_NORMAL, cairo.FONT_WEIGHT_NORMAL)
    cr.set_font_size(8)
    line_h = 3.6 * PT_PER_MM
    done = printed = 0
    y = 0.0
    cursor = con.execute("SELECT * FROM rows ORDER BY rowid")
    while True:
        block = cursor.fetchmany(512)
        if not block:
            break
        for row in block:
            # The rows spread evenly over the pages: row n goes on page n * pages // total.
            if done == 0 or done * pages // total != (done - 1) * pages // total:
                if done:
                    cr.show_page()
                printed += 1
                y = 12 * PT_PER_MM
            texts = [str(v) for v in row if v is not None and str(v) != ""]
            for i, text in enumerate(texts):
                col = i % 3
                if col == 0 and i:
                    y += line_h
                cr.move_to((6.35 + col * 70) * PT_PER_MM, y)
                cr.show_text(text.replace("\n", " ")[:60])
            y += line_h * 1.5
            done += 1
    if not done:
        cr.show_page()
        printed = 1
    surface.finish()
    print(done, printed)


if __name__ == "__main__":
    main()
