"""Spoken English for the converter's voice activity tests."""
import shutil
import subprocess
import tempfile
import wave
from pathlib import Path

import numpy


def spoken(text):
    """flite's slt voice saying `text` at 16 kHz, or None without flite."""
    if shutil.which("flite") is None:
        return None
    with tempfile.TemporaryDirectory() as folder:
        path = Path(folder) / "speech.wav"
        subprocess.run(["flite", "-voice", "slt", "-t", text, "-o", str(path)], check=True)
        with wave.open(str(path)) as w:
            if w.getframerate() != 16000:
                return None
            return numpy.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(numpy.float32) / 32768
