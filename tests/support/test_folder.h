// A folder of the running test's own, for the files it writes and leaves
// behind to be looked at: OUT_DIR/files/<test program>/<suite>_<test>.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <filesystem>
#include <string>

// The running test's name as one path part: parameterised names carry '/'.
inline std::string test_name() {
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "_" + info->name() : "none";
    for (char &c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.')
            c = '_';
    return name;
}

// Made empty on each call; its path.
inline std::string test_folder() {
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(OUT_DIR) / "files" / program_invocation_short_name / test_name();
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir.string();
}
