#!/usr/bin/env python3
"""Checks the user's and changer's guides against the tree they describe.

  check_docs.py ROOT [--capture BIN] [--saver BIN] [--scr-source FILE] [--expect FILE]

Every relative link in ROOT's README.md, CONTRIBUTING.md, CHANGELOG.md and
docs/*.md must lead to a file that exists, and to a heading of it where it names
an anchor; every `make TARGET` written in code must be a target of ROOT/Makefile;
every option the programs' --help prints (and every switch of the Windows
saver's usage message) must appear in its guide, and every option a command
line in the guides gives one of those programs must be one its --help prints.
Each fault is one line naming the file; the status is 1 when there is any.
Every shell block (```sh, bash, shell or console) must say, in an HTML comment
on the line above its fence, either which test runs its commands or why none
does (CONTRIBUTING.md, "The guides are tested too"):
  <!-- run by: TEST[, TEST...] -->   each TEST a test of ROOT/tests
  <!-- not run: REASON -->
and every phony target of ROOT/Makefile must have a line of its own in
`make help`, from a comment above its rule.
With --expect, the faults found must be exactly the lines of FILE instead.
"""
import argparse
import os
import re
import subprocess
import sys
import unicodedata

GUIDES = ["README.md", "CONTRIBUTING.md", "CHANGELOG.md"]


def read(path):
    with open(path, encoding="utf-8") as file:
        return file.read()

FENCE = re.compile(r"^\s*(```|~~~)")
LINK = re.compile(r"!?\[(?:[^\[\]]|\[[^\]]*\])*\]\(\s*<?([^)\s>]+)>?(?:\s+\"[^\"]*\")?\s*\)")
CODE_SPAN = re.compile(r"(`+)(.+?)\1")
MAKE_CALL = re.compile(r"(?<![\w/-])make\s+([A-Za-z0-9][\w.-]*)")
SHELL_FENCE = re.compile(r"^\s*(```|~~~)\s*(sh|bash|shell|console)\s*$")
RUN_BY = re.compile(r"^\s*<!--\s*run by:\s*(.+?)\s*-->\s*$")
NOT_RUN = re.compile(r"^\s*<!--\s*not run:\s*(\S.*?)\s*-->\s*$")


def guide_files(root):
    names = [n for n in GUIDES if os.path.exists(os.path.join(root, n))]
    docs = os.path.join(root, "docs")
    if os.path.isdir(docs):
        names += sorted("docs/" + n for n in os.listdir(docs) if n.endswith(".md"))
    return names


def split_code(text):
    """The prose lines (code spans kept) and the code: fenced blocks and spans."""
    prose, code, fenced = [], [], False
    for line in text.splitlines():
        if FENCE.match(line):
            fenced = not fenced
            continue
        if fenced:
            code.append(line)
        else:
            prose.append(line)
            code += [m.group(2) for m in CODE_SPAN.finditer(line)]
    return prose, code


def anchor(heading):
    """GitHub's anchor for a heading: the rendered text lower-cased, anything but
    letters, digits, spaces, hyphens and underscores dropped, spaces made hyphens."""
    text = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", heading)  # a link shows its text
    text = text.replace("`", "").strip().lower()
    kept = "".join(c for c in text
                   if c in " -_" or unicodedata.category(c)[0] in "LN")
    return kept.replace(" ", "-")


def anchors(path):
    """Every anchor of a Markdown file; a repeated heading's gets -1, -2..."""
    seen, result = {}, set()
    prose, _ = split_code(read(path))
    for line in prose:
        m = re.match(r"^#{1,6}\s+(.*?)\s*#*\s*$", line)
        if not m:
            continue
        base = anchor(m.group(1))
        n = seen.get(base, 0)
        seen[base] = n + 1
        result.add(base if n == 0 else f"{base}-{n}")
    return result


def check_links(root, name, prose, faults):
    here = os.path.dirname(os.path.join(root, name))
    for number, line in enumerate(prose, 1):
        for m in LINK.finditer(CODE_SPAN.sub("", line)):
            target = m.group(1)
            if re.match(r"^[a-z][a-z0-9+.-]*:", target):  # https:, mailto:
                continue
            path, _, fragment = target.partition("#")
            full = os.path.normpath(os.path.join(here, path)) if path else os.path.join(root, name)
            if not os.path.exists(full):
                faults.append(f"{name}: link to {target}: no such file")
            elif fragment and full.endswith(".md") and fragment not in anchors(full):
                faults.append(f"{name}: link to {target}: no such heading")


def make_targets(root):
    targets = set()
    for line in read(os.path.join(root, "Makefile")).splitlines():
        m = re.match(r"^([A-Za-z0-9][\w.\- ]*?)\s*::?(?!=)", line)
        if m:
            targets.update(m.group(1).split())
    return targets


def check_make(root, name, code, targets, faults):
    for line in code:
        for m in MAKE_CALL.finditer(line):
            word = m.group(1)
            if "=" in line[m.start(1):m.end(1) + 1] or word.startswith("-"):
                continue
            if word not in targets:
                faults.append(f"{name}: `make {word}`: no such target in the Makefile")


def help_options(program):
    """The options a program's --help names: every --long and -x word in it."""
    out = subprocess.run([program, "--help"], capture_output=True, text=True,
                         timeout=60)
    text = out.stdout + out.stderr
    if not text.strip():
        sys.exit(f"{program} --help printed nothing")
    return sorted(set(re.findall(r"(?<![\w-])(--?[a-zA-Z][\w-]*)", text)))


def scr_switches(source):
    """The switches of the Windows saver's usage message: /s, /p, /c..."""
    text = read(source)
    start = text.find("started with one of")
    if start < 0:
        sys.exit(f"{source}: no usage message (\"started with one of\") found")
    message = text[start:text.find(");", start)]
    return sorted(set(re.findall(r"(?<![\w/])(/[a-z])(?![a-z])", message)))


def check_options(root, guide, options, origin, faults):
    text = read(os.path.join(root, guide))
    for option in options:
        if not re.search(r"(?<![\w-])" + re.escape(option) + r"(?![\w-])", text):
            faults.append(f"{guide}: {option} (from {origin}) is not described")


def check_command_lines(name, code, program, options, faults):
    """A command line in code that runs PROGRAM gives it only options it has."""
    known = set(options) | {"--help"}
    call = re.compile(r"(?<![\w-])" + re.escape(os.path.basename(program)) + r"(?![\w.-])")
    for piece in code:
        for m in call.finditer(piece):
            words = piece[m.end():].split(" #")[0]
            for option in re.findall(r"(?<![\w-])(--?[a-zA-Z][\w-]*)", words):
                if option not in known:
                    faults.append(f"{name}: {option} is not an option of "
                                  f"{os.path.basename(program)} --help")


def test_names(root):
    """The tests of ROOT/tests: add_test's names, and GoogleTest's Suite.Name."""
    names, folder = set(), os.path.join(root, "tests")
    for top, _, files in os.walk(folder):
        for file in files:
            text = read(os.path.join(top, file)) if file.endswith(
                (".txt", ".cmake", ".cpp")) else ""
            names.update(re.findall(r"add_test\(\s*NAME\s+([\w./-]+)", text))
            names.update(f"{a}.{b}" for a, b in re.findall(
                r"^TEST(?:_F|_P)?\((\w+),\s*(\w+)\)", text, re.M))
    return names


def check_shell_blocks(name, text, tests, faults):
    """Each shell block names the test that runs it, or says why none does."""
    lines = text.splitlines()
    fenced = False
    for number, line in enumerate(lines, 1):
        if FENCE.match(line):
            opening = not fenced
            fenced = not fenced
            if not (opening and SHELL_FENCE.match(line)):
                continue
            above = lines[number - 2] if number > 1 else ""
            run_by, not_run = RUN_BY.match(above), NOT_RUN.match(above)
            if not_run:
                continue
            if not run_by:
                faults.append(f"{name}:{number}: a shell block with neither "
                              "<!-- run by: TEST --> nor <!-- not run: REASON --> above it")
                continue
            for test in re.split(r"\s*,\s*", run_by.group(1)):
                if test not in tests:
                    faults.append(f"{name}:{number}: run by {test}: no such test")


def check_help(root, faults):
    """Every phony target has its line in make help, from its comment."""
    text = read(os.path.join(root, "Makefile"))
    phony = set()
    for m in re.finditer(r"^\.PHONY:((?:.*\\\n)*.*)$", text, re.M):
        phony.update(m.group(1).replace("\\\n", " ").split())
    if not phony:
        return
    out = subprocess.run(["make", "-s", "--no-print-directory", "-C", root, "help"],
                         capture_output=True, text=True, timeout=60)
    described = {}
    for line in out.stdout.splitlines():
        m = re.match(r"^make (\S+)\s+(.*)$", line)
        if m:
            described[m.group(1)] = m.group(2)
    for target in sorted(phony):
        if target not in described:
            faults.append(f"Makefile: {target} is missing from make help")
        elif described[target].startswith("(no comment"):
            faults.append(f"Makefile: {target} has no comment above its rule for make help")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("root")
    parser.add_argument("--capture")
    parser.add_argument("--saver")
    parser.add_argument("--scr-source")
    parser.add_argument("--expect")
    args = parser.parse_args()
    root, faults = args.root, []
    targets = make_targets(root)
    tests = test_names(root)
    check_help(root, faults)
    programs = [(args.capture, "docs/capture.md"), (args.saver, "docs/screen-savers.md")]
    programs = [(p, guide, help_options(p)) for p, guide in programs if p]
    for program, guide, options in programs:
        check_options(root, guide, options, os.path.basename(program) + " --help", faults)
    if args.scr_source:
        check_options(root, "docs/screen-savers.md", scr_switches(args.scr_source),
                      "the .scr's usage message", faults)
    for name in guide_files(root):
        text = read(os.path.join(root, name))
        prose, code = split_code(text)
        check_shell_blocks(name, text, tests, faults)
        check_links(root, name, prose, faults)
        check_make(root, name, code, targets, faults)
        for program, _, options in programs:
            check_command_lines(name, code, program, options, faults)
    if args.expect:
        expected = read(args.expect).splitlines()
        if faults == expected:
            return 0
        print("expected these faults:", *expected, "found these:", *faults, sep="\n  ")
        return 1
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
