#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>

#include "core/uuid.hpp"

namespace velunor::core {
namespace {
namespace test_core_uuid {

// Identifiers come from a per-thread block of kernel random bytes; a forked child starts from a
// fresh block, so the next identifier of the parent and of the child differ although both
// processes hold a copy of the same partly used block.
TEST(CoreUuid, ParentAndForkedChildNeverShareAnIdentifier) {
    (void)random_uuid();  // the parent's block is drawn and partly used
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const std::string id = random_uuid();
        const ssize_t written = ::write(fds[1], id.data(), id.size());
        ::_exit(written == static_cast<ssize_t>(id.size()) ? 0 : 1);
    }
    ::close(fds[1]);
    const std::string parent = random_uuid();
    std::string child(36, '\0');
    ASSERT_EQ(::read(fds[0], child.data(), child.size()), 36);
    ::close(fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_NE(parent, child);
}

// Many identifiers, across refills of the block, are all distinct.
TEST(CoreUuid, IdentifiersAcrossBlockRefillsAreDistinct) {
    std::set<std::string> seen;
    for (int i = 0; i < 2000; ++i) EXPECT_TRUE(seen.insert(random_uuid()).second);
}

}  // namespace test_core_uuid
}  // namespace
}  // namespace velunor::core
