"""The refusals of testing/refusals.txt, the table every front end's tests share: the eqmap
program's standard error and status, and from Python, by the settings text and by the request's
named fields, the same field and words (eqmap.Error.field, .words); a refusal the settings alone
decide comes before any input is read."""

import subprocess

import pytest

import eqmap
from conftest import BUILD, SOURCE


def cases():
    out = []
    with open(SOURCE / "testing" / "refusals.txt", encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            key, value = line.split(": ", 1)
            if key == "case":
                out.append({"name": value, "settings": "", "stderr": "", "fields": {}})
                continue
            c = out[-1]
            if key in ("settings", "stderr"):
                c[key] += value + "\n"
            elif key == "fields":
                for kv in value.split("&"):
                    k, v = kv.split("=", 1)
                    if k == "and":
                        c["fields"].setdefault(k, []).append(v)
                    else:
                        c["fields"][k] = v
            elif key == "status":
                c[key] = int(value)
            else:
                c[key] = value
    return out


CASES = cases()


@pytest.fixture(scope="module")
def table_data(tmp_path_factory):
    """The table's data: eqmap-mkdata --small."""
    folder = tmp_path_factory.mktemp("refusals")
    subprocess.run([BUILD / "eqmap-mkdata", "--small", folder], check=True,
                   stdout=subprocess.DEVNULL)
    return folder


@pytest.mark.parametrize("case", CASES, ids=[c["name"] for c in CASES])
def test_every_front_end_gives_the_same_field_and_words(case, table_data, tmp_path):
    run = subprocess.run([BUILD / "eqmap", "--land", table_data / "TS_DATA", "--ocean",
                          table_data / "SST_DATA", "--out", tmp_path], input=case["settings"],
                         capture_output=True, text=True)
    assert (run.returncode, run.stderr) == (case["status"], case["stderr"])

    data = eqmap.open(table_data)
    with pytest.raises(eqmap.Error) as text:
        data.maps(case["settings"])
    assert str(text.value) == case["stderr"].rstrip("\n")
    assert text.value.status == case["status"]
    assert (text.value.field, text.value.words) == (case["field"], case["words"])

    # The named fields; when the settings alone decide, on inputs a run could not even read.
    if case["refused"] == "request":
        data = eqmap.Inputs(eqmap._eqmap.Inputs.from_bytes(b"not a series file", b"nor this"),
                            "unread")
    with pytest.raises(eqmap.Error) as fields:
        data.maps(**case["fields"])
    assert (fields.value.field, fields.value.words) == (case["field"], case["words"])
