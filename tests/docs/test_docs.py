"""The README, both man pages and the package description against the one
list of desktops and files, data/man/desktops-and-files.

Each check returns the differences it found, so that a test can also show
that a broken copy of a text is caught."""

import os
import re
import unittest

SOURCE = os.environ.get(
    "MUREVAL_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
PAGES = ("mureval", "mureval-settings")


def read(relative):
    with open(os.path.join(SOURCE, relative), encoding="utf-8") as f:
        return f.read()


def read_list(text):
    """The desktop rows (name, value, screens) and the file rows (path, pages)."""
    desktops, files = [], []
    for line in text.splitlines():
        if not line.strip() or line.startswith("#"):
            continue
        fields = [field.strip() for field in line.split("|")]
        if fields[0] == "desktop" and len(fields) == 4:
            desktops.append(tuple(fields[1:]))
        elif fields[0] == "file" and len(fields) == 3:
            files.append((fields[1], set(fields[2].split())))
        else:
            raise ValueError("unreadable line: " + line)
    return desktops, files


def values_of(desktops):
    """The MUREVAL_DESKTOP values, each once, in the list's order."""
    return list(dict.fromkeys(value for _, value, _ in desktops))


# Roff to plain text, for the requests and escapes the pages use.
ESCAPES = [(r"\-", "-"), (r"\(lq", '"'), (r"\(rq", '"'), (r"\e", "\\"), (r"\ ", " "),
           (r"\fB", ""), (r"\fI", ""), (r"\fR", ""), (r"\fP", ""), (r"\&", "")]


def plain(line):
    match = re.match(r"^\.(B|I|BR|RB|IR|RI|BI|IB)(?:\s+(.*))?$", line)
    if match:
        words = re.findall(r'"([^"]*)"|(\S+)', match.group(2) or "")
        words = [quoted or bare for quoted, bare in words]
        line = ("" if len(match.group(1)) > 1 else " ").join(words)
    for escape, text in ESCAPES:
        line = line.replace(escape, text)
    return line


def sections(page):
    """Each .SH section's lines, by its name."""
    found, name = {}, None
    for line in page.splitlines():
        if line.startswith(".SH "):
            name = line[4:].strip().strip('"')
            found[name] = []
        elif name is not None:
            found[name].append(line)
    return found


def entries(lines):
    """The .TP entries of a section: their tags (a .TQ adds one) and body text."""
    result, state = [], None
    for line in lines:
        if line in (".TP", ".TQ"):
            if line == ".TP":
                result.append(([], []))
            state = "tag"
        elif line.startswith((".PP", ".SS", ".P ", ".LP")) or line == ".P":
            state = None
        elif state == "tag":
            result[-1][0].append(plain(line))
            state = "body"
        elif state == "body":
            result[-1][1].append(plain(line))
    return [(tags, " ".join(body)) for tags, body in result]


def check_readme(readme, desktops):
    problems = []
    start = readme.find("\n## Desktops\n")
    end = readme.find("\n#", start + 1)
    section = readme[start:end] if start >= 0 else ""
    override = re.search(r"`MUREVAL_DESKTOP=([a-z0-9|]+)`", section)
    if not override or override.group(1).split("|") != values_of(desktops):
        problems.append("README: MUREVAL_DESKTOP=%s, the list has %s" % (
            override.group(1) if override else "(missing)", "|".join(values_of(desktops))))
    rows = [line.split("|")[1:-1] for line in section.splitlines()
            if line.startswith("| ") and not line.startswith("| Desktop |")]
    if len(rows) != len(desktops):
        problems.append("README: %d desktop rows, the list has %d" % (len(rows), len(desktops)))
    for (name, _, screens), row in zip(desktops, rows):
        cells = [cell.strip() for cell in row]
        if not cells[0].lower().startswith(name.lower()):
            problems.append("README: row %r where the list has %s" % (cells[0], name))
        elif not cells[1].startswith(screens):
            problems.append("README: %s: %r does not begin %r" % (name, cells[1], screens))
    return problems


def check_desktops_section(name, page, desktops):
    problems = []
    found = entries(sections(page).get("DESKTOPS", []))
    tags = [" ".join(tags) for tags, _ in found]
    if [t.lower() for t in tags] != [d[0].lower() for d in desktops]:
        problems.append("%s(1) DESKTOPS: %s, the list has %s" % (
            name, tags, [d[0] for d in desktops]))
        return problems
    for (desktop, value, screens), (_, body) in zip(desktops, found):
        if not body.startswith(screens):
            problems.append("%s(1) DESKTOPS: %s: %r does not begin %r" % (
                name, desktop, body, screens))
        if "(MUREVAL_DESKTOP=%s)" % value not in body:
            problems.append("%s(1) DESKTOPS: %s does not say (MUREVAL_DESKTOP=%s)" % (
                name, desktop, value))
    return problems


def check_environment(name, page, desktops, files):
    problems = []
    found = {tag: body for tags, body in entries(sections(page).get("ENVIRONMENT", []))
             for tag in tags}
    body = found.get("MUREVAL_DESKTOP", "")
    listed = re.split(r",\s*|\s+or\s+", body.split("(any letter case)")[0].strip())
    if listed != values_of(desktops):
        problems.append("%s(1) ENVIRONMENT: MUREVAL_DESKTOP takes %s, the list has %s" % (
            name, listed, values_of(desktops)))
    for path, pages in files:
        variable = re.match(r"^\$([A-Z_]+)/", path)
        if name in pages and variable and variable.group(1) not in found:
            problems.append("%s(1) ENVIRONMENT: no entry for %s, which moves %s" % (
                name, variable.group(1), path))
    return problems


def check_files(name, page, files):
    found = [tag for tags, _ in entries(sections(page).get("FILES", [])) for tag in tags]
    wanted = [path for path, pages in files if name in pages]
    if sorted(found) == sorted(wanted):
        return []
    return ["%s(1) FILES: %s missing, %s not in the list" % (
        name, sorted(set(wanted) - set(found)), sorted(set(found) - set(wanted)))]


def check_package(packaging, desktops):
    match = re.search(r'set\(CPACK_DEBIAN_PACKAGE_DESCRIPTION\s+"(.*?)"\)', packaging, re.S)
    text = " ".join(match.group(1).split()).lower() if match else ""
    # "plain X11 window managers" may be named in the singular.
    return ["package description: %s is not named" % desktop
            for desktop in dict.fromkeys(d[0] for d in desktops)
            if desktop.lower() not in text and desktop.lower().rstrip("s") not in text]


def all_problems(texts):
    desktops, files = read_list(texts["list"])
    problems = check_readme(texts["readme"], desktops)
    for name in PAGES:
        page = texts[name]
        problems += check_desktops_section(name, page, desktops)
        problems += check_environment(name, page, desktops, files)
        problems += check_files(name, page, files)
    return problems + check_package(texts["packaging"], desktops)


def current_texts():
    texts = {"list": read("data/man/desktops-and-files"), "readme": read("README.md"),
             "packaging": read("cmake/packaging.cmake")}
    for name in PAGES:
        texts[name] = read("data/man/%s.1" % name)
    return texts


class DocsAgreeWithTheListTest(unittest.TestCase):
    def test_every_text_says_what_the_list_says(self):
        self.assertEqual(all_problems(current_texts()), [])

    def test_a_difference_in_any_text_is_found(self):
        texts = current_texts()
        desktops, files = read_list(texts["list"])
        cases = [
            ("readme", "|hyprland`", "`", "README: MUREVAL_DESKTOP="),
            ("readme", "| " + "LXQt | " + desktops[8][2], "| LXQt | the last screen",
             "README: LXQt"),
            ("mureval", ".BR xfce ,\n", "", "mureval(1) ENVIRONMENT: MUREVAL_DESKTOP"),
            ("mureval-settings", "\nLXDE\n", "\nLXDE desktop\n", "mureval-settings(1) DESKTOPS"),
            ("mureval", "( MUREVAL_DESKTOP=kde )", "( MUREVAL_DESKTOP=plasma )",
             "DESKTOPS: KDE Plasma does not say"),
            ("mureval", ".I $XDG_STATE_HOME/mureval/spanned\\-desktop\n", ".I /tmp/x\n",
             "mureval(1) FILES"),
            ("mureval", "\n.B XDG_CACHE_HOME\n", "\n.B XDG_CACHE\n",
             "mureval(1) ENVIRONMENT: no entry for XDG_CACHE_HOME"),
            ("packaging", "LXDE", "LXDX", "package description: LXDE"),
            ("list", "desktop | LXDE | lxde", "desktop | LXDE | lxde2", "MUREVAL_DESKTOP"),
        ]
        for key, old, new, want in cases:
            with self.subTest(text=key, old=old):
                self.assertTrue(old in texts[key], "%r is not in the %s text" % (old, key))
                broken = dict(texts, **{key: texts[key].replace(old, new, 1)})
                problems = all_problems(broken)
                self.assertTrue(any(want in p for p in problems), problems)


if __name__ == "__main__":
    unittest.main()
