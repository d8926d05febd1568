// The object that carries GoogleTest's precompiled header (gtest_pch) for
// the test programs.
