#!/usr/bin/env python3
"""Finds every conversion between text and std::filesystem::path that goes around the path
helpers (src/util/path_text.hpp), in every source file of a build.

On Windows a path made from a std::string reads it in the ANSI code page and path::string()
writes UTF-8, so such a conversion mangles every name outside ASCII; on Linux the same code
works, which is why a mistake is easy to make and hard to see. A search of the sources cannot
see implicit conversions (a std::string handed to a function that takes a path, a text compared
with a std::optional<path>), so this reads clang's syntax tree, with the types resolved, of each
file as the build compiles it (its compile_commands.json; the Windows build's with the mingw-w64
headers), through clang-query and the matchers of rules.query.

  check.py --build build/windows              the build's own files
  check.py --build build/windows --self-test  the planted examples of planted.cpp: every rule
                                              that a line's "// finds:" names is found, no other

Exit status 0 when nothing is found, 1 with one line per finding otherwise, 2 when a file
cannot be read (a file clang does not understand would hide its conversions).
"""
import argparse
import concurrent.futures
import json
import os
import re
import shlex
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

RULES = {
    "text_to_path": "a path made from text: use path_from_utf8",
    "literal_to_path": "a path made from a literal that is not ASCII: use path_from_utf8",
    "text_into_path": "text handed to a path's member (/=, +=, append, assign, compare ...): use path_from_utf8",
    "literal_into_path": "a literal that is not ASCII handed to a path's member: use path_from_utf8",
    "path_to_text": "a path turned into text (string(), u8string() ...): use path_to_utf8 or path_display",
    "native_form": "a path's native form outside the platform layer: use path_to_utf8 or path_display",
    "text_to_file": "a file opened by a text name (the ANSI code page on Windows): open it by its path",
    "literal_to_file": "a file opened by a literal name that is not ASCII: open it by its path",
    "path_in_template": "a path and a text meet inside a template (a comparison, a container of paths): "
                        "convert with the helpers first",
    "literal_in_template": "a path and a literal that is not ASCII meet inside a template: use path_from_utf8",
    "path_in_json": "a path written to or read from JSON: convert with the helpers first",
}

# The helpers themselves, and the files of one system that hand paths to that system in its own
# form (UTF-16 on Windows, bytes on POSIX).
HELPERS = {"src/util/path_text.cpp"}
NATIVE_FOLDERS = ("src/platform/windows/", "src/platform/posix/", "tests/windows/", "tests/support/windows/",
                  "tests/support/posix/", "tests/fake_ytdlp/windows/", "tests/fake_ytdlp/posix/")

BINDING = re.compile(r'^(.*?):(\d+):(\d+): note: "(\w+)" binds here')
ERROR = re.compile(r"^(.*?):(\d+):(\d+): (?:fatal )?error: (.*)$")

# clang 16 implements what libstdc++ 12's <expected> asks for (conditionally trivial special
# members) but reports an older concepts level, for which the header hides std::expected.
CLANG_ARGS = ["-U__cpp_concepts", "-D__cpp_concepts=202002L", "-Wno-unknown-warning-option"]


def compiler_include_dirs(compiler):
    """The C++ library folders of a cross compiler, which clang does not find by itself."""
    out = subprocess.run([compiler, "-x", "c++", "-E", "-v", "-"], input="", capture_output=True, text=True).stderr
    dirs, inside = [], False
    for line in out.splitlines():
        if line.startswith("#include <...>"):
            inside = True
        elif line.startswith("End of search list"):
            break
        elif inside and "/include/c++" in line:
            dirs.append(os.path.normpath(line.strip()))
    return dirs


def clang_arguments(entry, cache):
    """The entry's compile arguments for clang: without compiler, output and source file."""
    args = entry.get("arguments") or shlex.split(entry["command"])
    compiler, rest = args[0], args[1:]
    out, skip = [], False
    for a in rest:
        if skip:
            skip = False
            continue
        if a in ("-o", "-c"):
            skip = a == "-o"
            continue
        if os.path.normpath(os.path.join(entry["directory"], a)) == os.path.normpath(entry["file"]):
            continue
        out.append(a.replace("++23", "++2b"))  # clang 16's name of the same mode
    extra = list(CLANG_ARGS)
    name = os.path.basename(compiler)
    if "mingw32" in name:
        if compiler not in cache:
            cache[compiler] = compiler_include_dirs(compiler)
        extra += ["--target=x86_64-w64-mingw32", "-nostdinc++"] + ["-isystem" + d for d in cache[compiler]]
    return out + extra


def literal_is_ascii(path, line, column):
    """Whether the string literal at this place names only ASCII characters."""
    try:
        with open(path, "rb") as f:
            text = f.read().splitlines()[line - 1]
    except (OSError, IndexError):
        return False
    token = text[column - 1:]
    if token.startswith((b'u8"', b'u8R"', b'L"', b'LR"')):
        return True  # UTF-8 or wide: paths read them right on every system
    end = 1
    while end < len(token) and token[end:end + 1] != b'"':
        end += 2 if token[end:end + 1] == b"\\" else 1
    body = token[1:end]
    if any(b >= 0x80 for b in body):
        return False
    for m in re.finditer(rb"\\(x[0-9a-fA-F]+|[0-7]{1,3}|u|U)", body):
        e = m.group(1)
        if e in (b"u", b"U") or (e.startswith(b"x") and int(e[1:], 16) >= 0x80) or \
                (not e.startswith(b"x") and int(e, 8) >= 0o200):
            return False
    return True


def allowed(rel, rule, path, line, column):
    if rel in HELPERS:
        return True
    if rule == "native_form" and rel.startswith(NATIVE_FOLDERS):
        return True
    if rule.startswith("literal_"):
        return literal_is_ascii(path, line, column)
    return False


def relative(path):
    full = os.path.realpath(path)
    if not full.startswith(ROOT + os.sep):
        return None
    rel = os.path.relpath(full, ROOT)
    if rel.startswith("build" + os.sep):
        return None
    return rel


def check_file(clang_query, source, args):
    """(findings, errors) of one file: findings as (rel, line, column, rule)."""
    run = subprocess.run([clang_query, "-f", os.path.join(HERE, "rules.query"), source, "--"] + args,
                         capture_output=True, text=True, errors="replace")
    findings, errors = set(), []
    for line in (run.stdout + run.stderr).splitlines():
        m = BINDING.match(line)
        if m:
            path, ln, col, rule = m.group(1), int(m.group(2)), int(m.group(3)), m.group(4)
            rel = relative(path)
            if rel is not None and not allowed(rel, rule, path, ln, col):
                findings.add((rel, ln, col, rule))
            continue
        e = ERROR.match(line)
        if e:
            errors.append(line)
    if run.returncode != 0 and not errors:
        errors.append(f"{source}: clang-query ended with status {run.returncode}")
    return findings, errors


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True, help="a build folder with compile_commands.json")
    parser.add_argument("--clang-query", default="clang-query-16")
    # As many files at once as this process may use cores (taskset and containers included).
    parser.add_argument("--jobs", type=int,
                        default=int(os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", len(os.sched_getaffinity(0)))))
    parser.add_argument("--self-test", action="store_true", help="check planted.cpp instead of the build's files")
    opts = parser.parse_args()

    with open(os.path.join(opts.build, "compile_commands.json")) as f:
        entries = [e for e in json.load(f) if e["file"].endswith(".cpp")]
    cache = {}
    if opts.self_test:
        # The planted examples, compiled as the helpers' own file is.
        model = next(e for e in entries if e["file"].endswith("src/util/path_text.cpp"))
        jobs = [(os.path.join(HERE, "planted.cpp"), clang_arguments(model, cache))]
    else:
        jobs = [(e["file"], clang_arguments(e, cache)) for e in entries if relative(e["file"]) is not None]
        # The longest first (the test files, larger and heavier with templates), so that no long
        # file is left to run alone at the end.
        jobs.sort(key=lambda job: os.path.getsize(job[0]), reverse=True)

    findings, errors = set(), []
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, opts.jobs)) as pool:
        for f, e in pool.map(lambda job: check_file(opts.clang_query, *job), jobs):
            findings |= f
            errors += e
    if errors:
        print("\n".join(errors), file=sys.stderr)
        print(f"path_text_check: clang could not read {len(errors)} place(s); the check cannot vouch for them",
              file=sys.stderr)
        return 2

    if opts.self_test:
        expected = set()
        with open(os.path.join(HERE, "planted.cpp"), encoding="utf-8") as f:
            for n, text in enumerate(f, 1):
                m = re.search(r"// finds: ([\w, ]+)$", text.rstrip())
                for rule in m.group(1).split(",") if m else []:
                    expected.add((n, rule.strip()))
        found = {(ln, rule) for _, ln, _, rule in findings}
        missed, extra = sorted(expected - found), sorted(found - expected)
        for ln, rule in missed:
            print(f"planted.cpp:{ln}: {rule} was not found")
        for ln, rule in extra:
            print(f"planted.cpp:{ln}: {rule} was found where none is planted")
        print(f"path_text_check self-test: {len(expected & found)} of {len(expected)} planted conversions found, "
              f"{len(extra)} false")
        return 1 if missed or extra else 0

    for rel, ln, col, rule in sorted(findings):
        print(f"{rel}:{ln}:{col}: {rule}: {RULES.get(rule, rule)}")
    print(f"path_text_check: {len(jobs)} files, {len(findings)} conversion(s) around the path helpers")
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
