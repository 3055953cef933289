#!/usr/bin/env python3
"""Times the dense kinds of markup, each parse in a process of its own.

For every kind (bench_html --write-dense writes them), one run gives the
seconds and the peak resident memory of: our parse and serialization
(bench_html --once=ours), gumbo's parse alone (--once=gumbo) and lxml's
parse (lxml.html.document_fromstring of the same bytes). lxml comes from
the Debian package python3-lxml, installed by hand for the system's
python3 (--python); it is no dependency of the build. Run by hand after a
Release build:

    bench/html/dense_pages.py build/bench/html/bench_html [--megabytes=16]
"""
import argparse
import os
import subprocess
import tempfile
import time

LXML = r'''
import sys, time
import lxml.html
data = open(sys.argv[1], 'rb').read()
start = time.perf_counter()
tree = lxml.html.document_fromstring(data)
print('%.3f s' % (time.perf_counter() - start))
'''


def measure(command):
    """(the command's own output, peak resident MiB) of one child process."""
    start = time.perf_counter()
    child = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    output = child.stdout.read().decode(errors='replace').strip()
    _, status, usage = os.wait4(child.pid, 0)
    child.stdout.close()
    wall = time.perf_counter() - start
    if status != 0 and 'refused' not in output:
        output = 'failed (%s) after %.1f s' % (output or status, wall)
    return output, usage.ru_maxrss / 1024.0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('bench_html')
    parser.add_argument('--megabytes', type=int, default=16)
    parser.add_argument('--python', default='/usr/bin/python3', help='a python3 that imports lxml')
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as folder:
        files = subprocess.run([args.bench_html, '--write-dense=' + folder, '--megabytes=%d' % args.megabytes],
                               check=True, capture_output=True, text=True).stdout.split()
        print('%-16s %-24s %-24s %-24s' % ('kind (%d MiB)' % args.megabytes, 'ours', 'gumbo alone', 'lxml'))
        for path in files:
            cells = []
            for command in ([args.bench_html, '--once=ours', path], [args.bench_html, '--once=gumbo', path],
                            [args.python, '-c', LXML, path]):
                output, peak = measure(command)
                cells.append('%s, %.0f MiB' % (output, peak))
            print('%-16s %-24s %-24s %-24s' % ((os.path.basename(path)[:-5],) + tuple(cells)), flush=True)


if __name__ == '__main__':
    main()
