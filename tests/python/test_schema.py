"""The document model's JSON Schema (schema/document.schema.json) is a valid draft 2020-12
schema, every corpus output meets it, and it is exact where the model is settled."""
import copy
import json
import pathlib

import pytest

import _scrivane

from conftest import CORPUS, SOURCE_DIR

jsonschema = pytest.importorskip("jsonschema")

SCHEMA = json.loads((SOURCE_DIR / "schema" / "document.schema.json").read_text(encoding="utf-8"))


@pytest.fixture(scope="module")
def validator():
    jsonschema.Draft202012Validator.check_schema(SCHEMA)
    return jsonschema.Draft202012Validator(SCHEMA)


def corpus_models():
    for pdf in sorted(pathlib.Path(CORPUS).glob("*.pdf")):
        if pdf.name == "scanned.pdf":
            continue
        options = {"password": "secret"} if "-secret" in pdf.name else {}
        yield pdf.name, json.loads(_scrivane.to_json(str(pdf), **options))


def test_every_corpus_output_meets_the_schema(validator):
    kinds = set()
    for name, model in corpus_models():
        errors = [f"{list(e.absolute_path)}: {e.message}" for e in validator.iter_errors(model)]
        assert not errors, (name, errors[:5])
        kinds |= {b["kind"]["type"] for b in model["blocks"]}
        kinds |= {k for b in model["blocks"] for k in ("table", "math", "reference", "asset") if k in b}
    # The corpus reaches every kind of block and payload the schema describes, but assets, which
    # are only written with --assets.
    assert kinds >= {"title", "heading", "paragraph", "caption", "figure", "list_item", "footnote",
                     "table", "equation", "reference", "math"}


def test_the_schema_refuses_what_the_model_cannot_be(validator):
    model = dict(corpus_models())["article.pdf"]
    first = lambda kind: next(i for i, b in enumerate(model["blocks"]) if b["kind"]["type"] == kind)
    heading, paragraph = first("heading"), first("paragraph")
    mutations = [
        ("a kind the model does not have", lambda m: m["blocks"][paragraph]["kind"].update(type="aside")),
        ("a heading without its level", lambda m: m["blocks"][heading]["kind"].pop("level")),
        ("a level on a paragraph", lambda m: m["blocks"][paragraph]["kind"].update(level=1)),
        ("a page before the first", lambda m: m["blocks"][paragraph].update(page=-1)),
        ("a table on a paragraph", lambda m: m["blocks"][paragraph].update(
            table={"rows": [], "header_rows": 0})),
        ("a box without a corner", lambda m: m["blocks"][paragraph]["bbox"].pop("y1")),
        ("a section without its end", lambda m: m["sections"][0].pop("end")),
        ("no blocks", lambda m: m.pop("blocks")),
    ]
    assert not list(validator.iter_errors(model))
    for why, mutate in mutations:
        broken = copy.deepcopy(model)
        mutate(broken)
        assert list(validator.iter_errors(broken)), why
