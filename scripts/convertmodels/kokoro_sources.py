"""Reading the published Kokoro v1.0 ONNX exports: the graph, the token map
and the voice packs, as sherpa-onnx ships them (model.onnx, tokens.txt,
voices.bin) or as the model's author does (onnx/model.onnx, tokenizer.json,
voices/<id>.bin)."""
import json
import re

import numpy as np

from .errors import ConversionError

PACK_ROWS = 510
STYLE_WIDTH = 256
PACK_BYTES = PACK_ROWS * STYLE_WIDTH * 4
# Voice ids become file names: nothing that could leave the voices folder.
VOICE_ID = re.compile(r"[A-Za-z0-9][A-Za-z0-9_\-]*")


def first_existing(folder, names, what):
    for name in names:
        if (folder / name).is_file():
            return folder / name
    raise ConversionError(f"{folder} lacks {what} ({' or '.join(names)}; the Kokoro v1.0 ONNX export)")


def graph_path(folder):
    return first_existing(folder, ("model.onnx", "onnx/model.onnx"), "the model")


def read_token_map(folder):
    """{symbol: id} of tokens.txt ("symbol id" lines; the symbol may be a
    space) or of tokenizer.json's model vocabulary."""
    path = first_existing(folder, ("tokens.txt", "tokenizer.json"), "the token map")
    symbols = tokens_txt(path) if path.suffix == ".txt" else tokenizer_json(path)
    if not symbols:
        raise ConversionError(f"{path} holds no tokens")
    return symbols


def tokens_txt(path):
    symbols = {}
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        if not line:
            continue
        symbol, _, token = line.rpartition(" ")
        if not symbol and line.startswith(" "):  # the space token, written with one space before its id
            symbol = " "
        if not symbol or not token.isdigit():
            raise ConversionError(f"{path}:{number}: expected \"symbol id\", found {line!r}")
        symbols[symbol] = int(token)
    return symbols


def tokenizer_json(path):
    try:
        vocabulary = json.loads(path.read_text(encoding="utf-8"))["model"]["vocab"]
        if all(isinstance(v, int) and not isinstance(v, bool) and v >= 0 for v in vocabulary.values()):
            return dict(vocabulary)
    except (ValueError, KeyError, TypeError, AttributeError):
        pass
    raise ConversionError(f"{path} has no model vocabulary of symbols to token ids")


def read_voices(folder, speaker_names):
    """{voice id: float32 [510, 256]} from voices/<id>.bin, or from voices.bin
    in the order of the export's speaker names."""
    packs = sorted((folder / "voices").glob("*.bin")) if (folder / "voices").is_dir() else []
    if packs:
        return {check_voice_id(p.stem, p): pack_rows(p.read_bytes(), p)[0] for p in packs}
    path = first_existing(folder, ("voices.bin",), "the voice packs")
    rows = pack_rows(path.read_bytes(), path)
    if len(speaker_names) != len(rows):
        raise ConversionError(f"{path} holds {len(rows)} voices but the model names {len(speaker_names)} "
                              "(its \"speaker_names\" metadata)")
    return {check_voice_id(name, path): pack for name, pack in zip(speaker_names, rows)}


def pack_rows(data, path):
    """The packs in `data`: [voices, 510, 256] float32."""
    if not data or len(data) % PACK_BYTES:
        raise ConversionError(f"{path} is not a whole number of voice packs of {PACK_ROWS} x {STYLE_WIDTH} float32 "
                              f"({PACK_BYTES} bytes each): it has {len(data)} bytes")
    return np.frombuffer(data, dtype="<f4").reshape(-1, PACK_ROWS, STYLE_WIDTH)


def check_voice_id(name, path):
    if not VOICE_ID.fullmatch(name):
        raise ConversionError(f"{path}: voice name {name!r} cannot be a file name")
    return name


def speaker_names(model):
    for entry in model.metadata_props:
        if entry.key == "speaker_names":
            return [n.strip() for n in entry.value.split(",") if n.strip()]
    return []
