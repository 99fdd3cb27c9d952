#!/usr/bin/env python3
"""The layering check on small trees: a clean one passes, and each broken rule
is reported with the file and line that breaks it."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_layers.py")

# A tree that keeps every rule: core on core/base, app modules on app/state and
# core, start-up on everything, the Linux layers on core and app interfaces.
CLEAN = {
    "core/base/result.h": "",
    "core/ocr/recognizer.h": '#include "core/base/result.h"\n',
    "app/state/app_state.h": '#include "core/ocr/recognizer.h"\n',
    "app/shell/shell.h": '#include "core/base/result.h"\n',
    "app/capture/display.h": '#include "app/state/app_state.h"\n',
    "platform/x11/x11_display.h": '#include "app/capture/display.h"\n',
    "app/startup/setup.cpp": '#include "app/capture/display.h"\n#include "platform/x11/x11_display.h"\n',
    "app/main.cpp": '#include "app/startup/setup.h"\n',
    "app/startup/setup.h": "",
}


def run_check(files):
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w") as f:
                f.write(text)
        done = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
        return done.returncode, done.stdout


class LayerCheck(unittest.TestCase):
    def test_a_clean_tree_passes(self):
        code, out = run_check(CLEAN)
        self.assertEqual((code, out), (0, ""))

    def test_each_broken_rule_is_reported_where_it_is_broken(self):
        cases = [
            ("core includes app", "core/ocr/uses_app.cpp", '#include "app/state/app_state.h"\n',
             "core/ocr/uses_app.cpp:1: core/ includes app/"),
            ("core includes platform", "core/base/uses_x11.cpp", '\n  # include "platform/x11/x11_display.h"\n',
             "core/base/uses_x11.cpp:2: core/ includes platform/"),
            ("an app module includes start-up", "app/capture/uses_startup.cpp", '#include "app/startup/setup.h"\n',
             "app/capture/uses_startup.cpp:1: only start-up and app/main.cpp include app/startup"),
            ("an app module picks a Linux layer", "app/capture/grab.cpp", '#include "platform/x11/x11_display.h"\n',
             "app/capture/grab.cpp:1: only start-up picks a Linux layer"),
            ("the state includes an app module", "app/state/records.h", '#include "app/shell/shell.h"\n',
             "app/state/records.h:1: app/state includes no other app module"),
            ("two core modules include each other", "core/base/uses_ocr.h", '#include "core/ocr/recognizer.h"\n',
             "module loop core/base core/ocr"),
            ("a loop round three app modules", "app/state/loop.h", '#include "platform/x11/x11_display.h"\n',
             "module loop app/capture app/state platform/x11"),
        ]
        for what, path, text, expected in cases:
            with self.subTest(what):
                code, out = run_check({**CLEAN, path: text})
                self.assertEqual(code, 1, out)
                self.assertIn(expected, out)

    def test_commented_and_system_includes_are_not_arrows(self):
        code, out = run_check({**CLEAN, "core/base/notes.h": '// #include "app/startup/setup.h"\n#include <vector>\n'})
        self.assertEqual((code, out), (0, ""))


if __name__ == "__main__":
    unittest.main()
