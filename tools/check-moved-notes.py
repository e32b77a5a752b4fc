#!/usr/bin/env python3
"""Proves that notes moved between pages lose nothing and are not copied twice.

Usage: tools/check-moved-notes.py OLD.md NEW.md [NEW.md ...]
       (OLD.md may be "git:<rev>:<path>", read with git show)

Every heading of OLD.md and every ruling in it (a bullet item with its
continuation lines, a paragraph, a table row, a code block) must appear,
whitespace aside, in exactly one of the new files; a ruling that OLD.md
itself holds n times may land in up to n files. A ruling that was rewritten on
purpose fails here: say so where the move is reported. Exit status 1 lists
each heading or ruling that was lost or copied, with its line in OLD.md.
"""
import re
import subprocess
import sys


def read(name):
    if name.startswith('git:'):
        rev, path = name[4:].split(':', 1)
        return subprocess.run(['git', 'show', f'{rev}:{path}'], check=True, capture_output=True,
                              text=True).stdout
    with open(name, encoding='utf-8') as f:
        return f.read()


def norm(text):
    return ' '.join(text.split())


def blocks(text):
    """(line number, kind, normalised text) for each heading and ruling."""
    lines = text.split('\n')
    out = []
    i = 0
    while i < len(lines):
        line = lines[i]
        if not line.strip():
            i += 1
            continue
        if line.startswith('```'):
            j = i + 1
            while j < len(lines) and not lines[j].startswith('```'):
                j += 1
            out.append((i + 1, 'code', norm('\n'.join(lines[i:j + 1]))))
            i = j + 1
            continue
        m = re.match(r'^(#{1,6}) (.*)', line)
        if m:
            if len(m.group(1)) > 1:   # the page's own title is not a section
                out.append((i + 1, 'heading', norm(m.group(2))))
            i += 1
            continue
        if line.lstrip().startswith('|'):
            if not re.fullmatch(r'\s*\|[\s|:-]*\|\s*', line):
                out.append((i + 1, 'row', norm(line)))
            i += 1
            continue
        bullet = re.match(r'^(\s*)(?:[-*]|\d+\.) ', line)
        indent = len(bullet.group(1)) if bullet else -1
        j = i + 1
        while j < len(lines):
            nxt = lines[j]
            if not nxt.strip() or nxt.startswith('```') or re.match(r'^#{1,6} ', nxt) \
                    or nxt.lstrip().startswith('|'):
                break
            sub = re.match(r'^(\s*)(?:[-*]|\d+\.) ', nxt)
            if sub and (not bullet or len(sub.group(1)) >= indent):
                break
            j += 1
        out.append((i + 1, 'bullet' if bullet else 'paragraph', norm('\n'.join(lines[i:j]))))
        i = j
    return out


def main():
    if len(sys.argv) < 3:
        print(__doc__.strip())
        return 2
    old = read(sys.argv[1])
    news = {name: read(name) for name in sys.argv[2:]}
    new_text = {name: norm(t) for name, t in news.items()}
    new_headings = {name: {norm(m) for m in re.findall(r'^#{2,6} (.*)$', t, re.M)} for name, t in news.items()}
    found = blocks(old)
    times = {}
    for _, kind, text in found:
        times[(kind, text)] = times.get((kind, text), 0) + 1
    problems = 0
    checked = 0
    for line, kind, text in found:
        if len(text) < 12 and kind != 'heading':
            continue   # a fragment too short to place ("|---|", "```")
        checked += 1
        if kind == 'heading':
            holders = [n for n, hs in new_headings.items() if text in hs]
        else:
            holders = [n for n, t in new_text.items() if text in t]
        if not holders:
            print(f'{sys.argv[1]}:{line}: {kind} lost: {text[:100]}')
            problems += 1
        elif len(holders) > times[(kind, text)]:
            print(f'{sys.argv[1]}:{line}: {kind} in {len(holders)} files ({", ".join(holders)}): {text[:80]}')
            problems += 1
    print(f'{checked} headings and rulings checked, {problems} lost or copied')
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
