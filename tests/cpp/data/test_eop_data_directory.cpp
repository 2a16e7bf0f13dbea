// The data directory lookup and the load-instant register.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "data/data_directory.hpp"

namespace velunor::data {
namespace {
namespace test_eop_data_directory {

namespace fs = std::filesystem;

// The order matters: value lists are matched to these names by position, in the saved values as
// well as in the test cases. Moving or adding a name means changing the rows of ResolutionOrder
// too.
constexpr const char* kVariables[] = {"VELUNOR_ASSET_DIRECTORY", "VELUNOR_DATA_DIR", "XDG_DATA_HOME", "HOME"};

// Sets the four variables for one case (none = unset) and restores them afterwards.
class Environment {
public:
    // Copies the values, since a later setenv may invalidate what getenv returned, and keeps unset
    // apart from empty, which the lookup treats differently.
    Environment() {
        for (const char* name : kVariables) {
            const char* value = std::getenv(name);
            saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
        }
    }
    ~Environment() { apply(saved_); }
    // Static, so a test can set its cases while a separate instance holds the values to restore. A
    // list shorter than kVariables leaves the remaining variables alone; a longer one would index
    // past the end.
    static void apply(const std::vector<std::optional<std::string>>& values) {
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (values[i]) {
                ::setenv(kVariables[i], values[i]->c_str(), 1);
            } else {
                ::unsetenv(kVariables[i]);
            }
        }
    }

private:
    // One entry for each name in kVariables, in that order; none means the variable was unset.
    std::vector<std::optional<std::string>> saved_;
};

TEST(EopDataDirectory, ResolutionOrder) {
    // Must exist before the first apply, or the destructor would put back a test value.
    Environment restore;
    const std::nullopt_t unset = std::nullopt;
    // The first two variables win as soon as they are set, even when empty, whereas XDG_DATA_HOME
    // counts only if it is absolute. An empty HOME still counts and gives a relative path; only an
    // unset one leads to ".velunor".
    const struct {
        std::vector<std::optional<std::string>> env;  // asset, data dir, XDG_DATA_HOME, HOME
        fs::path expected;
    } cases[] = {
        {{"/a", "/b", "/x", "/h"}, "/a"},
        {{"", "/b", "/x", "/h"}, ""},  // set but empty still wins: the current directory
        {{unset, "/b", "/x", "/h"}, "/b"},
        {{unset, "", "/x", "/h"}, ""},
        {{unset, unset, "/x", "/h"}, "/x/velunor"},
        {{unset, unset, "/x/", "/h"}, "/x/velunor"},
        {{unset, unset, "", "/h"}, "/h/.local/share/velunor"},         // empty XDG_DATA_HOME is unset
        {{unset, unset, "relative", "/h"}, "/h/.local/share/velunor"}, // so is a relative one
        {{unset, unset, unset, "/h/"}, "/h/.local/share/velunor"},
        {{unset, unset, unset, ""}, ".local/share/velunor"},
        {{unset, unset, unset, unset}, ".velunor"},
        {{"/a b/$HOME/../x", unset, unset, unset}, "/a b/$HOME/../x"},  // taken verbatim
    };
    for (const auto& c : cases) {
        Environment::apply(c.env);
        EXPECT_EQ(resolve_data_dir(), c.expected) << c.expected;
    }
    // Resolving never creates anything.
    Environment::apply({"/nonexistent/velunor-test-dir", unset, unset, unset});
    EXPECT_EQ(resolve_data_dir(), fs::path("/nonexistent/velunor-test-dir"));
    // Checked after the call above, which returned the path although no such directory exists.
    EXPECT_FALSE(fs::exists("/nonexistent/velunor-test-dir"));
}

// Names outside the managed table are refused by the register, including one that differs from a
// managed name only in case.
TEST(EopDataDirectory, LoadInstantsOnlyForManagedNames) {
    for (const char* name : {"FINALS.1980", "finals.1981", "", "configs.toml", "tai-utc.txt"}) {
        EXPECT_FALSE(table_loaded_at(name).has_value()) << name;
        EXPECT_FALSE(record_table_loaded(name, std::chrono::system_clock::now())) << name;
        // Asked again after the refused record, to show that it stored nothing.
        EXPECT_FALSE(table_loaded_at(name).has_value()) << name;
    }
}

}  // namespace test_eop_data_directory
}  // namespace
}  // namespace velunor::data
