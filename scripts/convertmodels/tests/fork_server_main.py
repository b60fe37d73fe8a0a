"""Imported by converter_runs' fork server alone, before its first run: makes
the test program, as CONVERTER_RUNS_MAIN names it, the server's main module,
so that no run has to compile and run it again to become ready."""
import os
from multiprocessing import spawn

if os.environ.get("CONVERTER_RUNS_MAIN"):
    spawn.import_main_path(os.environ["CONVERTER_RUNS_MAIN"])
