#!/usr/bin/env python3
"""The peer of the small-documents run: lxml and Python's sqlite3.

Reads every page of a folder (p0.html, p1.html, ... in order), parses it with
lxml.html, takes each <li>'s <b> and <i> texts and inserts them into the
table "Items" of an SQLite file with Python's sqlite3 as it comes (its own
journal and sync settings), one commit a document. Prints the seconds from
the connect to the last commit and the processor seconds they took. lxml is the Debian package python3-lxml for
the system's python3; bench_jobs runs this beside its own run.

    small_docs_peer.py <folder> <database file> <pages>
"""
import os
import sqlite3
import sys
import time

import lxml.html


def main():
    folder, database, pages = sys.argv[1], sys.argv[2], int(sys.argv[3])
    start = time.perf_counter()
    processor = time.process_time()
    names = set(os.listdir(folder))
    connection = sqlite3.connect(database)
    for page in range(pages):
        name = 'p%d.html' % page
        if name not in names:
            sys.exit('missing page %s' % name)
        with open(os.path.join(folder, name), 'rb') as f:
            tree = lxml.html.document_fromstring(f.read())
        rows = [(li.findtext('b'), li.findtext('i')) for li in tree.iter('li')]
        connection.executemany('INSERT INTO "Items" ("name", "note") VALUES (?, ?)', rows)
        connection.commit()
    connection.close()
    print('%.6f %.6f' % (time.perf_counter() - start, time.process_time() - processor))


if __name__ == '__main__':
    main()
