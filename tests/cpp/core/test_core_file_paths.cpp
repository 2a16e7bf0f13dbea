// Texts of paths and file names: the lossy UTF-8 conversion, the last component and the names
// of files placed beside another.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/posix_file.hpp"
#include "core/utf8_text.hpp"

namespace velunor::core {
namespace {
namespace test_core_file_paths {

namespace fs = std::filesystem;

// Each maximal ill-formed subpart becomes one U+FFFD (the examples of Unicode chapter 3, table 3-8).
TEST(CoreFilePaths, LossyUtf8ReplacesMaximalSubparts) {
    const std::string r = "\uFFFD";
    const std::pair<std::string, std::string> cases[] = {
        {"finals.1980", "finals.1980"},
        {"caf\xC3\xA9 \xF0\x9F\x9B\xB0", "caf\xC3\xA9 \xF0\x9F\x9B\xB0"},
        {"a\xFF" "b", "a" + r + "b"},
        {"a\xE2\x82", "a" + r},                   // truncated sequence: one replacement
        {"\xE2\x82" "a", r + "a"},
        {"\xC0\xAF", r + r},                      // overlong lead: each byte
        {"\xE0\x80\xAF", r + r + r},
        {"\xED\xA0\x80", r + r + r},              // surrogate
        {"\xF4\x90\x80\x80", r + r + r + r},      // beyond U+10FFFF
        {"\x80\xBF", r + r},                      // stray continuation bytes
        {"\xF1\x80\x80\xE1\x80\xC2", r + r + r},  // three truncated sequences
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(lossy_utf8(bytes), text);
        EXPECT_EQ(is_valid_utf8(bytes), bytes == text);
        EXPECT_TRUE(is_valid_utf8(text));
    }
}

TEST(CoreFilePaths, LastComponentAndSiblings) {
    const struct {
        fs::path path;
        std::optional<std::string> name;
        fs::path sibling;  // of the name "x"
        fs::path directory;
    } cases[] = {
        {"/data/finals.1980", "finals.1980", "/data/x", "/data/"},
        {"finals.1980", "finals.1980", "x", "."},
        {"data/finals.1980/", "finals.1980", "data/x", "data/"},
        {"data/finals.1980/.", "finals.1980", "data/x", "data/"},
        {"data//finals.1980", "finals.1980", "data//x", "data//"},
        {"/", std::nullopt, "/x", "/"},
        {"", std::nullopt, "x", "."},
        {"data/..", std::nullopt, "data/../x", "data/.."},
        {"d/\xFF", "\uFFFD", "d/x", "d/"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(file_name_text(c.path), c.name) << c.path;
        EXPECT_EQ(sibling_path(c.path, "x"), c.sibling) << c.path;
        EXPECT_EQ(containing_directory(c.path), c.directory) << c.path;
    }
}

}  // namespace test_core_file_paths
}  // namespace
}  // namespace velunor::core
