"""Makes the Linux yt-dlp companion: a Python zip application of the system's yt_dlp package.

yt-dlp treats a copy that runs from a zip archive and names no distribution variant as its own
zip build, which `--update-to` replaces in place; Debian's copy names itself "debian" and refuses
to update. So the archive holds the package as installed, except that its version record names
no variant and no update hint, and a __main__.py that runs yt_dlp.main().

  ytdlp_zipapp.py --locate                                   prints the package's folder
  ytdlp_zipapp.py [--compile-with SCRIPT] PACKAGE_DIR OUTPUT  writes the companion to OUTPUT

Run it with /usr/bin/python3 -I: the interpreter that the archive names is the one whose
packages are looked at. The file is what `python3 -m zipapp -c -p /usr/bin/python3` makes of the
folder, but the same byte for byte for the same package: zipapp takes the folder's own order and
the files' times, this takes entries in name order, all dated 1980-01-01. With --compile-with,
SCRIPT (the program's zipapp_compile.py, which it also runs on an updated companion) then puts
the modules, compiled by this interpreter, beside their sources in the archive.
"""
import importlib.util
import os
import re
import sys
import zipfile

INTERPRETER = "/usr/bin/python3"
MAIN = "import sys\n\nimport yt_dlp\n\nif __name__ == '__main__':\n    sys.exit(yt_dlp.main())\n"
FIXED_DATE = (1980, 1, 1, 0, 0, 0)


def fail(message):
    sys.exit(f"ytdlp_zipapp: {message}")


def locate():
    spec = importlib.util.find_spec("yt_dlp")
    if spec is None or not spec.submodule_search_locations:
        fail(f"Debian's yt_dlp package is missing: {sys.executable} finds no yt_dlp module; install the "
             "package yt-dlp (scripts/setup.sh does)")
    return spec.submodule_search_locations[0]


def package_files(package_dir):
    """(name inside the package, full path) of every file, compiled caches left out."""
    out = []
    for folder, dirs, files in os.walk(package_dir):
        dirs[:] = [d for d in dirs if d != "__pycache__"]
        for f in files:
            if f.endswith(".pyc"):
                continue
            full = os.path.join(folder, f)
            out.append((os.path.relpath(full, package_dir).replace(os.sep, "/"), full))
    return sorted(out)


def without_variant(version_py):
    for name in ("VARIANT", "UPDATE_HINT"):
        version_py, count = re.subn(rf"^{name} = .*$", f"{name} = None", version_py, flags=re.M)
        if count != 1:
            fail(f"version.py has {count} lines that set {name}, expected one")
    return version_py


def write_archive(package_dir, out):
    entries = [("__main__.py", MAIN.encode())]
    files = package_files(package_dir)
    if not any(name == "version.py" for name, _ in files):
        fail(f"{package_dir} has no version.py")
    for name, full in files:
        with open(full, "rb") as f:
            data = f.read()
        if name == "version.py":
            data = without_variant(data.decode()).encode()
        entries.append(("yt_dlp/" + name, data))
    out.write(b"#!" + INTERPRETER.encode() + b"\n")
    with zipfile.ZipFile(out, "w") as z:
        for name, data in sorted(entries):
            info = zipfile.ZipInfo(name, FIXED_DATE)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = 0o644 << 16
            z.writestr(info, data)


def load_compiler(script):
    spec = importlib.util.spec_from_file_location("zipapp_compile", script)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def main(argv):
    if argv == ["--locate"]:
        print(locate())
        return
    compiler = None
    if argv[:1] == ["--compile-with"] and len(argv) > 1:
        compiler = load_compiler(argv[1])
        argv = argv[2:]
    if len(argv) != 2:
        fail("usage: ytdlp_zipapp.py --locate | [--compile-with SCRIPT] PACKAGE_DIR OUTPUT")
    package_dir, output = argv
    # Written beside the target and moved over it, so a yt-dlp that runs meanwhile keeps its file.
    partial = output + ".partial"
    with open(partial, "wb") as out:
        write_archive(package_dir, out)
    if compiler:
        sources = partial + ".sources"
        os.replace(partial, sources)
        try:
            compiler.write_compiled(sources, partial)
        finally:
            os.remove(sources)
    os.chmod(partial, 0o755)
    os.replace(partial, output)


if __name__ == "__main__":
    main(sys.argv[1:])
