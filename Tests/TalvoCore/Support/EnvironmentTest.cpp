#include "Support/Environment.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace TalvoCore;

TEST(Environment, UmaskIsReadWithoutBeingChanged)
{
    // The test may set the mask; the program itself never does.
    const mode_t before = ::umask(027);
    ::umask(before);
    EXPECT_EQ(Support::processUmask(), static_cast<unsigned>(before));
    const mode_t after = ::umask(before);
    EXPECT_EQ(after, before);
}

TEST(Environment, CurrentEnvironmentHoldsWhatWasSet)
{
    ::setenv("TALVO_ENVIRONMENT_TEST", "wartość=z=równością", 1);
    Support::Environment environment = Support::currentEnvironment();
    EXPECT_EQ(environment["TALVO_ENVIRONMENT_TEST"], "wartość=z=równością");
    ::unsetenv("TALVO_ENVIRONMENT_TEST");
}
