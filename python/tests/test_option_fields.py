"""The fields of TrackOptions and TrackSource, bound from the library's one
table of them: the hand-written stubs declare exactly those fields, and every
field reaches the constructor, the pickled state and repr."""
import ast
import math
import pathlib
import pickle

import pytest

import tesrak

CLASSES = [tesrak.TrackOptions, tesrak.TrackSource]
STUB = pathlib.Path(tesrak.__file__).with_name("_tesrak.pyi")


def stub_fields(class_name):
    """(name, annotation) of the instance fields the stub declares for a class."""
    tree = ast.parse(STUB.read_text())
    cls = next(n for n in tree.body if isinstance(n, ast.ClassDef) and n.name == class_name)
    return [(n.target.id, ast.unparse(n.annotation)) for n in cls.body
            if isinstance(n, ast.AnnAssign) and not n.target.id.startswith("_")]


def annotation_of(value):
    """The stub's annotation of a field holding `value`."""
    if isinstance(value, list):
        return "Sequence[float]"
    if hasattr(type(value), "__members__"):  # a pybind11 enumeration
        return type(value).__qualname__
    return type(value).__name__


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
def test_the_stub_declares_exactly_the_fields(cls):
    default = cls()
    expected = [(name, annotation_of(getattr(default, name))) for name in cls._fields]
    assert stub_fields(cls.__name__) == expected


def another_value(value):
    """A value of the same type as `value` and different from it."""
    if isinstance(value, bool):
        return not value
    if isinstance(value, int):
        return value + 1
    if isinstance(value, float):
        return 2.5 if math.isinf(value) else 2 * value + 1
    if isinstance(value, list):
        return [1.0, 2.0]
    if isinstance(value, tesrak.TVector3):
        return tesrak.TVector3(1, 2, 3)
    return next(v for v in type(value).__members__.values() if v != value)


FIELDS = [(cls, name) for cls in CLASSES for name in cls._fields]


@pytest.mark.parametrize("cls,name", FIELDS, ids=[f"{c.__name__}.{n}" for c, n in FIELDS])
def test_every_field_reaches_the_constructor_the_state_and_repr(cls, name):
    value = another_value(getattr(cls(), name))
    made = cls(**{name: value})
    assert getattr(made, name) == value
    copy = pickle.loads(pickle.dumps(made))
    assert getattr(copy, name) == value and repr(copy) == repr(made)
    assert f" {name}=" in repr(made).replace("(", "( ") and repr(made) != repr(cls())
    assert "Default: " in getattr(cls, name).__doc__


def test_a_state_without_a_newer_field_keeps_its_default():
    state = tesrak.TrackOptions(step=0.25).__getstate__()
    del state["max_length"]
    o = tesrak.TrackOptions.__new__(tesrak.TrackOptions)
    o.__setstate__(state)
    assert o.step == 0.25 and o.max_length == tesrak.TrackOptions().max_length


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
def test_only_fields_are_keywords(cls):
    for name in ("validate", "_fields", "nonsense"):
        with pytest.raises(TypeError, match=f"unknown field '{name}'"):
            cls(**{name: 1})
