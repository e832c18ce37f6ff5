"""The table folder: found beside the loaded library (build tree, install or
wheel), overridden by TESRAK_DATA_DIR, and a named error when missing."""
import os
import pathlib

import pytest

import tesrak

SOURCE_TABLES = pathlib.Path(__file__).resolve().parents[2] / "input_data_files"


@pytest.fixture
def data_dir_variable(monkeypatch):
    """Sets TESRAK_DATA_DIR for one test (the library reads it at every call)."""
    def set_to(value):
        monkeypatch.setenv("TESRAK_DATA_DIR", str(value))
    monkeypatch.delenv("TESRAK_DATA_DIR", raising=False)
    return set_to


def test_tables_are_found_without_the_variable(data_dir_variable):
    folder = pathlib.Path(tesrak.data_dir())
    assert (folder / "proton_argon.dat").is_file()
    path = tesrak.data_file("electron_argon.dat")
    assert pathlib.Path(path) == folder / "electron_argon.dat"
    assert tesrak.Eloss(5, path).table_energies.size > 0


def test_the_variable_overrides_the_folder(data_dir_variable):
    data_dir_variable(SOURCE_TABLES)
    assert tesrak.data_dir() == str(SOURCE_TABLES)
    assert tesrak.data_file("proton_argon.dat") == os.path.join(str(SOURCE_TABLES), "proton_argon.dat")


@pytest.mark.parametrize("folder, name", [("no-such-folder", "proton_argon.dat"), (None, "muon_argon.dat")])
def test_missing_folder_or_file_is_named(data_dir_variable, tmp_path, folder, name):
    base = tmp_path / folder if folder else SOURCE_TABLES
    data_dir_variable(base)
    with pytest.raises(tesrak.TableFileError, match=str(base)):
        tesrak.data_file(name)
