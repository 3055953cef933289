#!/usr/bin/env python3
"""The peers of bench_workbook: openpyxl on the same rows.

    peers.py write <file> <rows> <columns>
        writes a new workbook in write-only mode: the sheet "Rows" with the
        header f1..f<columns> over <rows> rows whose cells hold the row's
        number as text (what the run writes from <li><a>N</a></li>);
    peers.py read <file> <sheet>
        reads the sheet back in read-only mode, every value of every row.

Prints the rows it wrote or read. bench_workbook measures the processor
time and peak memory of the process from outside (wait4).
"""
import sys

import openpyxl


def write(path, rows, columns):
    book = openpyxl.Workbook(write_only=True)
    sheet = book.create_sheet('Rows')
    sheet.append(['f%d' % (c + 1) for c in range(columns)])
    for n in range(rows):
        text = str(n)
        sheet.append([text] * columns)
    book.save(path)
    print(rows)


def read(path, sheet):
    book = openpyxl.load_workbook(path, read_only=True)
    count = 0
    for row in book[sheet].iter_rows(values_only=True):
        for value in row:
            pass
        count += 1
    book.close()
    print(count)


def main():
    if sys.argv[1] == 'write':
        write(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
    else:
        read(sys.argv[2], sys.argv[3])


if __name__ == '__main__':
    main()
