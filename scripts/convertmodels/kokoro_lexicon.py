"""The pronunciation lexicon the engine reads ("us_lexicon_cache.json":
{"lower": {word: [token, ...]}, "caseSensitive": {...}}) from the Kokoro
author's grapheme-to-phoneme dictionaries, us_gold.json and the optional
us_silver.json: word -> phoneme string, or -> {part of speech: phoneme string
or null}. Every character of a phoneme string is one model token."""
import json

from .errors import ConversionError

GOLD = "us_gold.json"
SILVER = "us_silver.json"


def read_dictionary(path):
    try:
        entries = json.loads(path.read_text(encoding="utf-8"))
    except (OSError, ValueError) as error:
        raise ConversionError(f"cannot read {path}: {error}") from error
    if not isinstance(entries, dict):
        raise ConversionError(f"{path} is not an object of words to pronunciations")
    return entries


def pronunciation(value):
    """The word's usual pronunciation: the string itself, or the "DEFAULT"
    reading, else the first one given."""
    if isinstance(value, str):
        return value
    if isinstance(value, dict):
        readings = [value.get("DEFAULT")] + list(value.values())
        return next((r for r in readings if isinstance(r, str) and r), None)
    return None


def lexicon(folder):
    """The lexicon of `folder`'s dictionaries, gold over silver."""
    if not (folder / GOLD).is_file():
        raise ConversionError(f"{folder} lacks {GOLD} (the pronunciation dictionary of Kokoro's G2P)")
    merged = read_dictionary(folder / SILVER) if (folder / SILVER).is_file() else {}
    merged.update(read_dictionary(folder / GOLD))
    case_sensitive = {}
    for word, value in merged.items():
        spoken = pronunciation(value)
        if isinstance(word, str) and word and spoken:
            case_sensitive[word] = list(spoken)
    lower = {}
    # A word spelled in lower case speaks for its lower-case form before a
    # capitalised one ("may" before "May").
    for word in sorted(case_sensitive, key=lambda w: w != w.lower()):
        lower.setdefault(word.lower(), case_sensitive[word])
    if not lower:
        raise ConversionError(f"{folder / GOLD} holds no pronunciations")
    return {"lower": lower, "caseSensitive": case_sensitive}
