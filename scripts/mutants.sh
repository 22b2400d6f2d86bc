#!/usr/bin/env bash
# Puts the deliberate faults of scripts/mutants.list into a copy of the tree
# one at a time, rebuilds what the named tests need, runs those tests (the
# first failure catches the fault) and lists the faults no test caught.
# On demand only: it rebuilds and retests for every fault. Run it with nice
# on a shared machine.
#
#   scripts/mutants.sh                   every fault of the list
#   scripts/mutants.sh ID...             only these
#   scripts/mutants.sh --check           only says which anchors are found
#   scripts/mutants.sh --no-baseline     takes a failing test's word without
#                                        running it on the unchanged copy
#
# The copy and its build tree live in build-mutants/ (LENS_MUTANTS_DIR
# overrides): tree/ holds the tracked files as they are in this checkout
# (uncommitted edits included), tree/build/ is configured like build/ and
# reused from run to run, so with ccache a fault costs one file's compile
# and a few links. Results go to build-mutants/results.txt.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
exec python3 - "$root" "$@" <<'PYTHON'
import os, shutil, subprocess, sys, time

root = sys.argv[1]
args = sys.argv[2:]
check_only = '--check' in args
baseline = '--no-baseline' not in args
list_path = os.path.join(root, 'scripts', 'mutants.list')
if '--list' in args:
    list_path = os.path.abspath(args[args.index('--list') + 1])
    del args[args.index('--list'):args.index('--list') + 2]
wanted = [a for a in args if not a.startswith('--')]
work = os.path.abspath(os.environ.get('LENS_MUTANTS_DIR', os.path.join(root, 'build-mutants')))
tree = os.path.join(work, 'tree')
build = os.path.join(tree, 'build')


def say(text):
    print(text, flush=True)


def parse(path):
    entries, current = [], {}
    with open(path, encoding='utf-8') as f:
        for number, raw in enumerate(f, 1):
            line = raw.rstrip('\n')
            if line.startswith('#'):
                continue
            if not line.strip():
                if current:
                    entries.append(current)
                current = {}
                continue
            key, sep, value = line.partition(':')
            if not sep or key not in ('id', 'file', 'from', 'to', 'tests', 'equivalent'):
                sys.exit(f'{path}:{number}: not a "key: value" line')
            value = value[1:] if value.startswith(' ') else value
            current[key] = value
    if current:
        entries.append(current)
    seen = set()
    for e in entries:
        for key in ('id', 'file', 'from', 'to', 'tests'):
            if key not in e:
                sys.exit(f'{path}: entry {e.get("id", "?")} has no {key}')
        if e['id'] in seen:
            sys.exit(f'{path}: {e["id"]} is listed twice')
        seen.add(e['id'])
        e['from'] = e['from'].replace('\\n', '\n')
        e['to'] = e['to'].replace('\\n', '\n')
        e['tests'] = e['tests'].split()
    return entries


def read(path):
    with open(path, encoding='utf-8') as f:
        return f.read()


def write(path, text):
    # A fresh modification time, so that the build sees every change.
    with open(path, 'w', encoding='utf-8') as f:
        f.write(text)


def applicable(e, base):
    path = os.path.join(base, e['file'])
    if not os.path.isfile(path):
        return 'file missing'
    count = read(path).count(e['from'])
    if count == 0:
        return 'text missing'
    if count > 1:
        return f'text found {count} times'
    return None


def sync():
    files = subprocess.run(['git', '-C', root, 'ls-files', '-z', '--cached', '--others', '--exclude-standard'],
                           check=True, capture_output=True).stdout.decode().split('\0')
    copied = 0
    for name in filter(None, files):
        src, dst = os.path.join(root, name), os.path.join(tree, name)
        if not os.path.isfile(src) or os.path.islink(src):
            continue
        with open(src, 'rb') as f:
            data = f.read()
        if os.path.isfile(dst):
            with open(dst, 'rb') as f:
                if f.read() == data:
                    continue
        os.makedirs(os.path.dirname(dst), exist_ok=True)
        with open(dst, 'wb') as f:
            f.write(data)
        shutil.copymode(src, dst)
        copied += 1
    say(f'copy of the tree: {copied} files refreshed in {tree}')


def cmake_build(targets, log):
    with open(log, 'w') as out:
        return subprocess.run(['cmake', '--build', build, '--target', *targets], stdout=out,
                              stderr=subprocess.STDOUT).returncode == 0


# The tests mount volumes and lock lenses; in a mount namespace and a
# runtime folder of their own they neither see nor disturb another suite
# running on this machine (the window counts every mounted lens volume).
runtime = os.path.join(work, 'runtime')
os.makedirs(runtime, mode=0o700, exist_ok=True)
test_env = dict(os.environ, XDG_RUNTIME_DIR=runtime)
isolate = []
if os.geteuid() == 0 and shutil.which('unshare') and subprocess.run(
        ['unshare', '-m', '--propagation', 'private', 'true'], capture_output=True).returncode == 0:
    isolate = ['unshare', '-m', '--propagation', 'private']


def run_test(name, log):
    with open(log, 'a') as out:
        out.write(f'\n===== {name}\n')
        out.flush()
        r = subprocess.run([*isolate, 'ctest', '--test-dir', build, '-R', f'^{name}$', '--output-on-failure',
                            '--timeout', '900', '--no-tests=error'], stdout=out, stderr=subprocess.STDOUT,
                           env=test_env)
    return r.returncode == 0


entries = parse(list_path)
if wanted:
    unknown = set(wanted) - {e['id'] for e in entries}
    if unknown:
        sys.exit('not in the list: ' + ' '.join(sorted(unknown)))
    entries = [e for e in entries if e['id'] in wanted]

if check_only:
    bad = 0
    for e in entries:
        why = applicable(e, root)
        say(f'{"n/a " if why else "ok  "} {e["id"]:<36} {why or ""}')
        bad += bool(why)
    say(f'{len(entries) - bad} of {len(entries)} anchors found')
    sys.exit(0)

os.makedirs(tree, exist_ok=True)
sync()
if not os.path.isfile(os.path.join(build, 'CMakeCache.txt')):
    options = ['-DLENS_WERROR=ON']
    if shutil.which('ccache'):
        options.append('-DCMAKE_CXX_COMPILER_LAUNCHER=ccache')
    subprocess.run(['cmake', '-S', tree, '-B', build, '-G', 'Ninja', *options], check=True,
                   stdout=subprocess.DEVNULL)

logs = os.path.join(work, 'logs')
os.makedirs(logs, exist_ok=True)
# A test counts as catching a fault only if it passes on the unchanged copy;
# each test is checked so the first time it fails on a fault.
verified, broken = set(), set()


def passes_unchanged(test, path, original, mutated):
    if test in verified:
        return True
    if not baseline:
        return True
    write(path, original)
    try:
        log = os.path.join(logs, 'baseline.log')
        ok = cmake_build([test], log) and run_test(test, log)
    finally:
        write(path, mutated)
    if ok:
        verified.add(test)
    else:
        broken.add(test)
        say(f'baseline: {test} fails on the unchanged copy (see {logs}/baseline.log); it catches nothing')
    return ok


results = []
started = time.time()
for e in entries:
    eid = e['id']
    if 'equivalent' in e:
        results.append((eid, 'equivalent', e['equivalent']))
        say(f'equivalent      {eid}: {e["equivalent"]}')
        continue
    why = applicable(e, tree)
    if why:
        results.append((eid, 'not applicable', why))
        say(f'not applicable  {eid}: {e["file"]}: {why}')
        continue
    path = os.path.join(tree, e['file'])
    original = read(path)
    mutated = original.replace(e['from'], e['to'], 1)
    write(path, mutated)
    log = os.path.join(logs, eid + '.log')
    open(log, 'w').close()
    t0 = time.time()
    killer, stillborn = None, False
    try:
        # One test at a time, so that slow ones are built only when needed.
        for test in e['tests']:
            if test in broken:
                continue
            if not cmake_build([test], log + '.build'):
                stillborn = True
                break
            if not run_test(test, log) and passes_unchanged(test, path, original, mutated):
                killer = test
                break
    finally:
        write(path, original)
    spent = time.time() - t0
    if stillborn:
        results.append((eid, 'does not build', f'see {log}.build'))
        say(f'does not build  {eid} (see {log}.build)')
    elif killer:
        results.append((eid, 'caught', killer))
        say(f'caught          {eid} by {killer} ({spent:.0f} s)')
    else:
        ran = [t for t in e['tests'] if t not in broken]
        results.append((eid, 'SURVIVED', ' '.join(ran)))
        say(f'SURVIVED        {eid}: {" ".join(ran)} all pass ({spent:.0f} s)')

caught = sum(1 for r in results if r[1] == 'caught')
survived = [r for r in results if r[1] == 'SURVIVED']
judged = caught + len(survived)
with open(os.path.join(work, 'results.txt'), 'w') as f:
    for r in results:
        f.write('\t'.join(r) + '\n')
say('')
for status in ('not applicable', 'does not build', 'equivalent'):
    listed = [r[0] for r in results if r[1] == status]
    if listed:
        say(f'{status}: {" ".join(listed)}')
if survived:
    say('survivors:')
    for r in survived:
        say(f'  {r[0]} (ran {r[2]})')
score = 100.0 * caught / judged if judged else 0.0
say(f'mutants: {caught} of {judged} caught ({score:.1f} %), {len(survived)} survived, '
    f'{len(results) - judged} not run; {time.time() - started:.0f} s')
sys.exit(1 if survived else 0)
PYTHON
