#!/usr/bin/env python3
"""A method on the exact grid values of grids.json, ten seconds a point, six
commands side by side on pairs of cores:

    bench/frontier_grids.py BRELOX METHOD SECONDS OUT.jsonl [EXACT.json]

With TRUNC=1 in the environment the points with a zero coordinate run in
the truncated mode (the guided method's way there). Each row: grid, x, y,
estimate / exact - 1, RE, runs.
"""
import json, subprocess, sys, concurrent.futures as cf, os, tempfile
d = json.load(open(sys.argv[5] if len(sys.argv) > 5 else '../shared/exact/grids.json'))
brelox = sys.argv[1]; method = sys.argv[2]; secs = sys.argv[3]; out = sys.argv[4]
def grid_file(n):
    p = os.path.join(tempfile.gettempdir(), f'brelox_grid{n}.txt')
    if not os.path.exists(p):
        with open(p, 'w') as f:
            for r in range(n):
                for c in range(n):
                    v = r * n + c + 1
                    if c + 1 < n: f.write(f'e {v} {v+1}\n')
                    if r + 1 < n: f.write(f'e {v} {v+n}\n')
    return p
cases = []
for g, n in (('grid_10x10', 10), ('grid_11x11', 11)):
    for pt, val in d[g]['points'].items():
        x, y = pt[2:-1].split(',')
        cases.append((g, n, x, y, int(val)))
def run(i_case):
    i, (g, n, x, y, val) = i_case
    cores = f'{2 + 2 * (i % 6)},{3 + 2 * (i % 6)}'
    trunc = ['--trancation', '1'] if (x == '0' or y == '0') and os.environ.get('TRUNC') else []
    cmd = ['taskset', '-c', cores, brelox, '--problem', grid_file(n), '--method', method, '--B', '100', '--seconds', secs] + trunc + [
           '--x', x, '--y', y, '--seed', '1', '--verb', '0', '--format', 'json']
    r = subprocess.run(cmd, capture_output=True, text=True)
    doc = json.loads(r.stdout)
    est = doc['summary']['estimate']['value']
    from decimal import Decimal, getcontext
    getcontext().prec = 50
    err = Decimal(est) / Decimal(val) - 1 if val != 0 else None
    return (g, x, y, float(err) if err is not None else None, doc['summary']['RE'], doc['experiments'][0].get('runs'))
with cf.ThreadPoolExecutor(6) as ex:
    rows = list(ex.map(run, enumerate(cases)))
with open(out, 'w') as f:
    for row in rows:
        f.write(json.dumps(row) + '\n')
        print(row)
