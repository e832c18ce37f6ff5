#!/usr/bin/env python3
"""Prints a regular expression matching the demangled names of the private
member functions declared in the public headers under a folder, e.g.
    ^Tesrak::Eloss::(kinematics|xi)\\(

A light reading of the headers, enough for their style: namespaces, classes
and structs are followed by their braces; inside a class, the access
specifiers switch sections; a declaration in a private section whose name is
followed by "(" is a member function. Prints nothing when there are none.
"""
import pathlib
import re
import sys

SCOPE = re.compile(r"\b(namespace|class|struct)\s+(?:\w+\s+)*?(\w+)\s*(?::[^;{]*)?\{")
ACCESS = re.compile(r"^\s*(public|protected|private)\s*:")
FUNCTION = re.compile(r"(?:^|[\s*&])(~?\w+)\s*\(")
# Words followed by "(" that do not name a member function: attributes,
# operators and the return types of function-pointer members.
NOT_NAMES = {"operator", "TESRAK_LOCAL", "TESRAK_EXPORT", "__attribute__", "alignas", "decltype", "sizeof",
             "noexcept", "bool", "int", "double", "float", "void", "char", "long", "unsigned", "auto"}


def strip_comments(text):
    text = re.sub(r"/\*.*?\*/", "", text, flags=re.S)
    return re.sub(r"//[^\n]*", "", text)


def private_functions(text):
    found = set()
    public = set()  # names also declared public: overloads the check cannot tell apart
    scopes = []  # (kind, name, access); None for braces of other blocks
    for line in strip_comments(text).splitlines():
        if line.lstrip().startswith("#"):
            continue
        access = ACCESS.match(line)
        if access and scopes and scopes[-1] and scopes[-1][0] != "namespace":
            kind, name, _ = scopes[-1]
            scopes[-1] = (kind, name, access.group(1))
            line = line[access.end():]
        inner = scopes[-1] if scopes else None
        if inner and inner[0] != "namespace" and not SCOPE.search(line):
            for fn in FUNCTION.findall(line):
                if fn not in NOT_NAMES:
                    names = [s[1] for s in scopes if s]
                    (found if inner[2] == "private" else public).add("::".join(names + [fn]))
        pos = 0
        while pos < len(line):
            opening = SCOPE.search(line, pos)
            brace = line.find("{", pos)
            closing = line.find("}", pos)
            events = [(i, k) for i, k in ((brace, "{"), (closing, "}")) if i >= 0]
            if opening and (not events or opening.start() <= min(events)[0]):
                kind, name = opening.group(1), opening.group(2)
                scopes.append((kind, name, "private" if kind == "class" else "public"))
                pos = opening.end()
                continue
            if not events:
                break
            i, k = min(events)
            if k == "{":
                scopes.append(None)
            elif scopes:
                scopes.pop()
            pos = i + 1
    return found - public


def main(folder):
    found = set()
    for header in sorted(pathlib.Path(folder).rglob("*.h")):
        found |= private_functions(header.read_text())
    if found:
        print("^(" + "|".join(re.escape(f) for f in sorted(found)) + r")\(")


if __name__ == "__main__":
    main(sys.argv[1])
