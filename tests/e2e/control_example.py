# Runs the Python example of docs/control.md as it is written there, so the
# docs cannot drift from the printer.
import pathlib
import re
import sys

text = pathlib.Path(sys.argv[1]).read_text(encoding="utf-8")
blocks = list(re.finditer(r"```python\n(.*?)```", text, re.S))
if len(blocks) != 1:
    sys.exit(f"{sys.argv[1]}: {len(blocks)} Python examples, not one")
# Padded so that a failure names the line of the docs.
before = text[: blocks[0].start(1)].count("\n")
code = "\n" * before + blocks[0].group(1)
exec(compile(code, sys.argv[1], "exec"), {"__name__": "__main__"})
