#!/usr/bin/env python3
"""Markdown table of frontier_sampling_compare.py results.

    bench/frontier_sampling_table.py RESULTS.jsonl [...]
"""
import json, sys

rows = [json.loads(l) for f in sys.argv[1:] for l in open(f) if l.strip()]
order = {}
for r in rows: order.setdefault(r["case"], len(order))
rows.sort(key=lambda r: (order[r["case"]], r["kind"] != "sweep", r["variant"], r["B"], r.get("gamma", 1)))
print("| case | method | B | gamma | runs | s/run | wall s | log10 estimate | error vs exact | RE reported | peak MB |")
print("|---|---|---|---|---|---|---|---|---|---|---|")
for r in rows:
    name = ("sweep " if r["kind"] == "sweep" else "descent ") + r["variant"]
    spr = r.get("seconds_per_run")
    if spr is None and r.get("runs"): spr = 60.0 / r["runs"]  # the budget over the runs it made
    err = r.get("error")
    errs = "" if err is None else (f"{err:+.2%}" if abs(err) < 10 else f"x10^{r['log10'] - r['exact_log10']:+.1f}")
    if err is not None and err <= -0.999: errs = f"x10^{r['log10'] - r['exact_log10']:+.1f}"
    gamma = r.get("gamma", "")
    if r["kind"] == "sweep" and r.get("pilot_seconds"): gamma = f"{gamma} (pilot)"
    log10 = r.get("log10")
    res = "" if r.get("re") is None else f"{r['re']:.3g}"
    peak = "" if r.get("peak_kb") is None else round(r["peak_kb"] / 1024)
    print(f"| {r['case']} | {name} | {r['B']} | {gamma if r['kind'] == 'sweep' else ''} | {r.get('runs', '')} | "
          f"{'' if spr is None else f'{spr:.3g}'} | {r['wall']} | {'' if log10 is None else f'{log10:.4f}'} | {errs} | "
          f"{res} | {peak} |"
          + (f" {r['error_text'][-120:]!r}" if r.get("error_text") else ""))
