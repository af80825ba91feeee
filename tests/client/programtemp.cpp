// Whether this process may make symbolic links is probed once, under TEMP,
// by whichever test first makes a file object, and the answer holds for the
// process. Without a TEMP of the program's own, a test that runs first
// outside a depot (TEMP unset) would make every later test see no links.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "client/depottestutil.h"
#include "testlib/testlib.h"

namespace {

class ProgramTemp : public ::testing::Environment {
public:
    void SetUp() override
    {
        dir = std::make_unique<testlib::TempDir>();
        scope = std::make_unique<clienttest::TempScope>(*dir);
    }
    void TearDown() override
    {
        scope.reset();
        dir.reset();
    }

private:
    std::unique_ptr<testlib::TempDir> dir;
    std::unique_ptr<clienttest::TempScope> scope;
};

[[maybe_unused]] ::testing::Environment* const kProgramTemp = ::testing::AddGlobalTestEnvironment(new ProgramTemp);

}  // namespace
