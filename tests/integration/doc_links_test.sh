#!/bin/bash
# The documentation's links and commands: in README.md, doc/, bench/ and
# every other Markdown file of the tree, every relative link resolves (the
# file or folder exists, and an #anchor names a heading of the target), and
# every command named in a code block exists: a path in the tree (./scripts/
# ..., tests/...), a program of the build (build/zlpcl-inspect: built, or a
# target of the tree), a program the package installs, or a program on this
# machine (lpadmin, ipptool, ...).
#
# Usage: doc_links_test.sh <source folder> <build folder>
set -u
SRC=$1
BUILD=$2
command -v python3 >/dev/null 2>&1 || { echo "SKIP: python3 is not installed"; exit 77; }
exec python3 - "$SRC" "$BUILD" <<'PY'
import os, re, shutil, sys

src, build = sys.argv[1], sys.argv[2]
failures = []

def markdown_files():
    for root, dirs, files in os.walk(src):
        rel = os.path.relpath(root, src)
        dirs[:] = [d for d in dirs if not d.startswith(('.', 'build', 'out')) or rel != '.']
        dirs[:] = [d for d in dirs if d != '.git']
        for f in files:
            if f.endswith('.md'):
                yield os.path.join(root, f)

def slug(heading):
    s = heading.strip().lower()
    s = re.sub(r'[`*_]', '', s)
    s = re.sub(r'[^\w\- ]', '', s)
    return s.replace(' ', '-')

anchor_cache = {}
def anchors(path):
    if path not in anchor_cache:
        seen, names, fence = {}, set(), False
        for line in open(path, encoding='utf-8'):
            if line.startswith('```'):
                fence = not fence
            m = None if fence else re.match(r'^#{1,6}\s+(.*?)\s*#*\s*$', line)
            if m:
                base = slug(m.group(1))
                n = seen.get(base, 0)
                names.add(base if n == 0 else f'{base}-{n}')
                seen[base] = n + 1
        anchor_cache[path] = names
    return anchor_cache[path]

# Programs the tree builds: add_executable(NAME ...) and OUTPUT_NAME.
targets = set()
for root, dirs, files in os.walk(src):
    dirs[:] = [d for d in dirs if not d.startswith(('.', 'build'))]
    if 'CMakeLists.txt' in files:
        text = open(os.path.join(root, 'CMakeLists.txt'), encoding='utf-8').read()
        targets |= set(re.findall(r'add_executable\(\s*([\w.-]+)', text))
        targets |= set(re.findall(r'OUTPUT_NAME\s+([\w.-]+)', text))
# Programs the package installs: those with a manual page.
packaged = {f.rsplit('.', 1)[0] for f in os.listdir(os.path.join(src, 'man'))}

SKIP = {'sudo', 'exec', 'env', 'time', 'then', 'do', 'done', 'fi', 'else', 'cd'}

def check_command(where, line):
    line = re.sub(r'(^|\s)#.*$', '', line)  # a comment
    for part in re.split(r'&&|\|\||;|\|', line):
        words = part.strip().lstrip('(').split()
        while words and (words[0] in SKIP or re.match(r'^[A-Za-z_][A-Za-z0-9_]*=', words[0])):
            skipped = words.pop(0)
            if skipped == 'cd' and words:
                words.pop(0)  # its folder
        if not words:
            continue
        cmd = words[0]
        if not re.match(r'^[\w./+-]+$', cmd):
            break  # not a command line (a PPD line, a program's output)
        if '/' in cmd:
            path = cmd[2:] if cmd.startswith('./') else cmd
            first, _, rest = path.partition('/')
            if first.startswith('build'):
                # A program of a build folder: built here, or a target of the tree.
                name = os.path.basename(path)
                if not (os.path.exists(os.path.join(build, rest)) or name in targets):
                    failures.append(f'{where}: {cmd}: no such program in the build ({line})')
            elif cmd.startswith('/'):
                name = os.path.basename(cmd)
                if not (os.path.exists(cmd) or name in packaged):
                    failures.append(f'{where}: {cmd}: not on this machine nor in the package ({line})')
            elif not os.path.exists(os.path.join(src, path)):
                failures.append(f'{where}: {cmd}: not in the tree ({line})')
        elif not (cmd in packaged or cmd in targets or cmd in SYSTEMD_TOOLS or shutil.which(cmd)):
            failures.append(f'{where}: {cmd}: no such command ({line})')

# The service manager's own tools, named where the docs speak of the
# service unit: a machine without systemd (a container) has none of them.
SYSTEMD_TOOLS = {'systemctl', 'journalctl'}

def code_blocks(lines):
    """(line number, text) of each code block: fenced, or indented by four
    spaces after a blank line."""
    blocks, i = [], 0
    while i < len(lines):
        line = lines[i]
        if line.startswith('```'):
            j = i + 1
            block = []
            while j < len(lines) and not lines[j].startswith('```'):
                block.append((j + 1, lines[j]))
                j += 1
            blocks.append(block)
            i = j + 1
            continue
        if line.startswith('    ') and (i == 0 or not lines[i - 1].strip()) and \
                not re.match(r'^\s*([-*]|\d+\.)\s', lines[i - 1] if i else ''):
            block = []
            while i < len(lines) and (lines[i].startswith('    ') or not lines[i].strip()):
                if lines[i].strip():
                    block.append((i + 1, lines[i][4:]))
                i += 1
            blocks.append(block)
            continue
        i += 1
    return blocks

files = sorted(markdown_files())
links = commands = 0
for path in files:
    rel = os.path.relpath(path, src)
    lines = open(path, encoding='utf-8').read().split('\n')
    fence = False
    for n, line in enumerate(lines, 1):
        if line.startswith('```'):
            fence = not fence
        if fence or line.startswith('    '):
            continue
        text = re.sub(r'`[^`]*`', '', line)
        for target in re.findall(r'\]\(([^)\s]+)\)', text):
            if re.match(r'^[a-z]+:', target):
                continue
            links += 1
            file, _, anchor = target.partition('#')
            dest = os.path.normpath(os.path.join(os.path.dirname(path), file)) if file else path
            if not os.path.exists(dest):
                failures.append(f'{rel}:{n}: link {target}: no {os.path.relpath(dest, src)}')
            elif anchor and dest.endswith('.md') and anchor not in anchors(dest):
                failures.append(f'{rel}:{n}: link {target}: no heading #{anchor} in {os.path.relpath(dest, src)}')
    for block in code_blocks(lines):
        prompts = [(n, l[2:]) for n, l in block if l.startswith('$ ')]
        # A command goes on while its lines end with a backslash.
        joined, start, text = [], None, ''
        for n, l in block:
            if start is None:
                start, text = n, ''
            text += l.rstrip()
            if text.endswith('\\'):
                text = text[:-1] + ' '
                continue
            joined.append((start, text))
            start = None
        if start is not None:
            joined.append((start, text))
        for n, l in (prompts or joined):
            commands += 1
            check_command(f'{rel}:{n}', l.strip())
print(f'{len(files)} Markdown files, {links} relative links, {commands} commands')
for f in failures:
    print('FAIL:', f)
sys.exit(1 if failures else 0)
PY
