"""Writes a fuzz target's seed corpus: one file a sample, in place of whatever the folder held."""

import pathlib


def write_seeds(folder: pathlib.Path, samples: dict) -> None:
    folder.mkdir(exist_ok=True)
    for old in folder.iterdir():
        old.unlink()
    for name, data in samples.items():
        (folder / name).write_bytes(data)
