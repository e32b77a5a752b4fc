#!/usr/bin/env python3
"""Lists the includes between the folders of src/, to keep the house map's
layers true: a count per pair of folders (with one example each), then every
include of a display-free unit that runs against the layers the map gives,
and every one into a widget unit.

Usage: tools/list-layer-includes.py [tree]   (default: this tree)
"""
import collections
import os
import re
import sys

# Lowest first; areas on one level do not include each other. Keep in step
# with "Layers and what may include what" in docs/ARCHITECTURE.md.
LEVELS = {
    'Zel/Containers': 0, 'Zel/System': 1, 'Zel/Binding': 2, 'Zel/UI': 3, 'Zel/Data': 4, 'Zel/SQLite3': 5,
    'Zel/ObjectEditor': 6, 'Zel/Scripting': 6, 'Zel/ADO': 6, 'Zel/TextCompare': 6, 'Zel/Printing': 6,
    'Zel/SingleInstance': 6, 'Korvane/Common': 7,
}


def widget(folder, name):
    return folder == 'Zel/Controls' or '.Vcl.' in name or folder.startswith('Korvane/View') or folder == 'Korvane'


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..')
    src = os.path.join(root, 'src')
    where = {}
    for d, _, files in os.walk(src):
        for f in files:
            if f.endswith('.h'):
                where[f] = os.path.relpath(d, src)
    pairs = collections.Counter()
    example = {}
    against = []
    for d, _, files in sorted(os.walk(src)):
        folder = os.path.relpath(d, src)
        for f in sorted(files):
            if not f.endswith(('.h', '.cpp')):
                continue
            path = os.path.join(d, f)
            with open(path, encoding='utf-8', errors='replace') as text:
                for number, line in enumerate(text, 1):
                    m = re.match(r'\s*#\s*include\s*"([^"]+)"', line)
                    if not m:
                        continue
                    header = os.path.basename(m.group(1))
                    target = where.get(header)
                    if target is None or target == folder:
                        continue
                    at = f'{os.path.relpath(path, root)}:{number}: {header}'
                    pairs[(folder, target)] += 1
                    example.setdefault((folder, target), at)
                    if widget(folder, f) or folder not in LEVELS:
                        continue
                    if widget(target, header):
                        against.append(f'{at}  (a display-free unit includes a widget unit)')
                    elif target in LEVELS and LEVELS[target] >= LEVELS[folder]:
                        against.append(f'{at}  ({folder} -> {target})')
    for (a, b), n in sorted(pairs.items()):
        print(f'{a:20} -> {b:20} {n:5}   e.g. {example[(a, b)]}')
    print()
    print('Includes against the layers:' if against else 'No include runs against the layers.')
    for line in against:
        print('  ' + line)


if __name__ == '__main__':
    main()
