#!/usr/bin/env python3
"""Times the dense kinds of markup, each parse in a process of its own.

For every kind (bench_html --write-dense writes them), each run gives the
seconds the parse itself took, the processor seconds of the whole process
and its peak resident memory, for: our parse and serialization
(bench_html --once=ours), gumbo's parse alone (--once=gumbo) and lxml's
parse (lxml.html.document_fromstring of the same bytes). With --runs=N each
figure is the median of N runs, the programs taking turns; the last
columns are ours over lxml's. Processor seconds are the steadier figure on
a busy machine, whose other work lengthens the wall time. lxml comes from
the Debian package python3-lxml, installed by hand for the system's
python3 (--python); it is no dependency of the build. Run by hand after a
Release build, pinned to one core:

    taskset -c 5 bench/html/dense_pages.py build/bench/html/bench_html [--megabytes=16] [--runs=3]
"""
import argparse
import os
import statistics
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
    """(seconds the child printed or None, processor seconds, peak resident
    MiB, failure text or None) of one child process."""
    start = time.perf_counter()
    child = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    output = child.stdout.read().decode(errors='replace').strip()
    _, status, usage = os.wait4(child.pid, 0)
    child.stdout.close()
    wall = time.perf_counter() - start
    failure = None
    if status != 0:
        failure = output if 'refused' in output else 'failed (%s) after %.1f s' % (output or status, wall)
    seconds = None
    try:
        seconds = float(output.split()[0])
    except (IndexError, ValueError):
        failure = failure or output
    return seconds, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024.0, failure


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('bench_html')
    parser.add_argument('--megabytes', type=int, default=16)
    parser.add_argument('--runs', type=int, default=1, help='runs of each program per kind; medians are shown')
    parser.add_argument('--python', default='/usr/bin/python3', help='a python3 that imports lxml')
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as folder:
        files = subprocess.run([args.bench_html, '--write-dense=' + folder, '--megabytes=%d' % args.megabytes],
                               check=True, capture_output=True, text=True).stdout.split()
        print('%-16s %-26s %-26s %-26s %s' % ('kind (%d MiB)' % args.megabytes, 'ours: s, cpu s, MiB',
                                           'gumbo alone', 'lxml', 'ours/lxml: time, cpu, peak'))
        for path in files:
            commands = ([args.bench_html, '--once=ours', path], [args.bench_html, '--once=gumbo', path],
                        [args.python, '-c', LXML, path])
            runs = [[] for _ in commands]
            for _ in range(max(args.runs, 1)):
                for i, command in enumerate(commands):
                    runs[i].append(measure(command))
            cells = []
            medians = []
            for results in runs:
                failures = [r[3] for r in results if r[3]]
                if failures:
                    cells.append(failures[0][:26])
                    medians.append(None)
                    continue
                m = tuple(statistics.median(r[k] for r in results) for k in range(3))
                medians.append(m)
                cells.append('%.3f, %.2f, %.0f' % m)
            ratios = ''
            if medians[0] and medians[2]:
                ratios = '%.2f, %.2f, %.2f' % tuple(medians[0][k] / medians[2][k] for k in range(3))
            print('%-16s %-26s %-26s %-26s %s' % ((os.path.basename(path)[:-5],) + tuple(cells) + (ratios,)),
                  flush=True)


if __name__ == '__main__':
    main()
