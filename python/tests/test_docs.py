"""Every public callable of the module says what it does in its docstring.

pybind11 writes each function's signature at the head of its docstring even
when no text was given, so the checks look at what is left once the
signature lines are removed.
"""
import inspect
import pydoc
import re

import pytest

import tesrak


def own_texts(obj, name):
    """The docstring text of obj beyond pybind11's signature lines, one
    entry per overload."""
    doc = inspect.getdoc(obj) or ""
    signature = re.compile(r"^(\d+\. )?" + re.escape(name) + r"\(.*\)( -> .*)?$")
    if doc.startswith("Overloaded function."):
        parts = re.split(r"^\d+\. (?=" + re.escape(name) + r"\()", doc[len("Overloaded function."):],
                         flags=re.M)[1:]
    else:
        parts = [doc]
    return ["\n".join(line for line in part.splitlines() if not signature.match(line)).strip()
            for part in parts]


def is_enum(cls):
    return hasattr(cls, "__members__")


def public_members(cls):
    for name, member in vars(cls).items():
        if name.startswith("_") or (is_enum(cls) and name in ("name", "value")):
            continue  # pybind11's own properties of every enumeration
        if isinstance(member, (staticmethod, classmethod)):
            member = member.__func__
        if isinstance(member, property) or callable(member):
            yield name, member


def public_api():
    """(qualified name, object, name) of every public function, class and
    class member of the module."""
    for name in dir(tesrak):
        obj = getattr(tesrak, name)
        if name.startswith("_") or inspect.ismodule(obj) or not callable(obj):
            continue
        yield name, obj, name
        if inspect.isclass(obj):
            for member_name, member in public_members(obj):
                yield f"{name}.{member_name}", member, member_name
                if inspect.isclass(member):  # nested enums such as TrackSource.Energy
                    for inner_name, inner in public_members(member):
                        yield f"{name}.{member_name}.{inner_name}", inner, inner_name


API = list(public_api())


def test_the_walk_finds_the_api():
    names = {qualified for qualified, _, _ in API}
    assert {"Eloss", "Eloss.get_dEdx", "Eloss.mass", "TrackSimulator", "landau_pdf"} <= names


@pytest.mark.parametrize("qualified,obj,name", API, ids=[q for q, _, _ in API])
def test_every_public_callable_has_a_docstring(qualified, obj, name):
    if inspect.isclass(obj):
        assert vars(obj).get("__doc__"), f"{qualified} has no docstring of its own"
    texts = own_texts(obj, name)
    assert texts and all(texts), f"{qualified} has no docstring beyond its signature"


def test_help_of_get_dEdx_states_units_shapes_and_errors():
    text = pydoc.render_doc(tesrak.Eloss.get_dEdx, renderer=pydoc.plaintext)
    for needed in ("MeV/mm", "(MeV)", "mm", "numpy arrays", "broadcast", "TypeError", "ValueError"):
        assert needed in text, f"help(tesrak.Eloss.get_dEdx) does not mention {needed!r}"
