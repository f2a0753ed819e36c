"""Puts compiled modules into a Python zip application, beside their sources.

  python3 -I zipapp_compile.py SOURCE OUTPUT

A zip application cannot use Python's cache of compiled modules, so every run compiles every
module it imports again. Python's zip import does read "name.pyc" stored beside "name.py", and
takes a hash-based one whose source is not checked as it is. This writes OUTPUT: SOURCE's first
line ("#!" and the interpreter) and every entry of SOURCE, each module's old compiled form
left out, then one "name.pyc" per "name.py", compiled by the interpreter that runs this script.
Run it with the interpreter that runs the application: a compiled module made by another one
does not fit, and Python then passes it over for the source.

A module that does not compile here is left without a compiled form (it would not import from
its source either). Any other failure ends with exit code 1 and one line on standard error;
OUTPUT may then be partly written, SOURCE is never changed. The same SOURCE and interpreter
always give the same OUTPUT, byte for byte.
"""
import importlib.util
import marshal
import sys
import zipfile

# Hash-based, source not checked: the source in the archive never changes after this.
UNCHECKED_HASH = (0b01).to_bytes(4, "little")


def compiled(name, source):
    """The .pyc bytes of one module, or None when it does not compile here."""
    try:
        # The name in the archive: the archive's own place differs between the build and the
        # program's folder, and the output must not depend on it.
        code = compile(source, name, "exec", dont_inherit=True)
    except (SyntaxError, ValueError):
        return None
    return importlib.util.MAGIC_NUMBER + UNCHECKED_HASH + importlib.util.source_hash(source) + marshal.dumps(code)


def copy_info(info):
    out = zipfile.ZipInfo(info.filename, info.date_time)
    out.compress_type = info.compress_type
    out.external_attr = info.external_attr
    return out


def write_compiled(source_path, output_path):
    with open(source_path, "rb") as f:
        data = f.read()
    with zipfile.ZipFile(source_path) as src:
        infos = src.infolist()
        if not infos:
            raise ValueError(f"{source_path} holds no files")
        # Whatever stands before the first entry: the "#!" line of a zip application.
        prefix = data[: min(i.header_offset for i in infos)]
        sources = {i.filename for i in infos if i.filename.endswith(".py")}
        kept = [i for i in infos if not (i.filename.endswith(".pyc") and i.filename[:-1] in sources)]
        with open(output_path, "wb") as out:
            out.write(prefix)
            with zipfile.ZipFile(out, "w") as z:
                for info in kept:
                    z.writestr(copy_info(info), src.read(info))
                for info in kept:
                    if not info.filename.endswith(".py"):
                        continue
                    pyc = compiled(info.filename, src.read(info))
                    if pyc is None:
                        continue
                    entry = zipfile.ZipInfo(info.filename + "c", info.date_time)
                    entry.compress_type = zipfile.ZIP_DEFLATED
                    entry.external_attr = 0o644 << 16
                    z.writestr(entry, pyc)


def main(argv):
    if len(argv) != 2:
        sys.exit("zipapp_compile: usage: zipapp_compile.py SOURCE OUTPUT")
    try:
        write_compiled(argv[0], argv[1])
    except Exception as e:  # one line for the program's report, whatever went wrong
        sys.exit(f"zipapp_compile: {e}")


if __name__ == "__main__":
    main(sys.argv[1:])
