"""Prints the test classes of a browser test file, one a line, for ctest to
run each in a process and a browser of its own (tests/web/CMakeLists.txt):
    python3 tests/web/list_cases.py tests/web/test_web.py
A class's cases stay together, in their order: they share its page."""

import os
import sys
import unittest


def classes(suite):
    for test in suite:
        if isinstance(test, unittest.TestSuite):
            yield from classes(test)
        else:
            yield type(test).__name__


if __name__ == "__main__":
    sys.path.insert(0, os.path.dirname(os.path.abspath(sys.argv[1])))
    module = __import__(os.path.splitext(os.path.basename(sys.argv[1]))[0])
    for name in dict.fromkeys(classes(unittest.defaultTestLoader.loadTestsFromModule(module))):
        print(name)
