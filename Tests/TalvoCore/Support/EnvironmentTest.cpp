/*
 * Checks how the process umask, the environment block and the two home-folder lookups are read.
 * The tests change state that belongs to the whole process, namely the mask, environment variables
 * and the home override, so each one puts back or removes what it set before it ends.
 */
#include "TalvoCore/Support/Environment.h"
#include "TalvoCore/Support/HomeFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace TalvoCore;

TEST(Environment, UmaskIsReadWithoutBeingChanged)
{
    // The test may set the mask; the program itself never does.
    const mode_t before = ::umask(027);
    ::umask(before);
    EXPECT_EQ(Support::processUmask(), static_cast<unsigned>(before));
    // umask() reports the current mask only by setting a new one, so passing in the known value
    // reads the mask and leaves it unchanged.
    const mode_t after = ::umask(before);
    EXPECT_EQ(after, before);
}

TEST(Environment, CurrentEnvironmentHoldsWhatWasSet)
{
    ::setenv("TALVO_ENVIRONMENT_TEST", "wartość=z=równością", 1);
    Support::Environment environment = Support::currentEnvironment();
    // The value itself holds '=' signs, so only the first '=' of an entry may split name from
    // value.
    EXPECT_EQ(environment["TALVO_ENVIRONMENT_TEST"], "wartość=z=równością");
    ::unsetenv("TALVO_ENVIRONMENT_TEST");
}

TEST(Environment, UserHomeIsHomeWhenAbsoluteOtherwiseThePasswdEntry)
{
    const char* saved = std::getenv("HOME");
    // Copied at once, because the setenv() calls below may invalidate the pointer that getenv()
    // returned.
    const std::string before = saved ? saved : "";
    const std::string system = Support::systemHomeDirectory();
    const struct {
        const char* name;
        const char* home; // nullptr: unset
        std::string expected;
    } cases[] = {
        {"absolute HOME wins over the passwd entry", "/inny/dom", "/inny/dom"},
        {"relative HOME is not a home", "dom", system},
        {"empty HOME is not a home", "", system},
        {"no HOME", nullptr, system},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.home)
            ::setenv("HOME", c.home, 1);
        else
            ::unsetenv("HOME");
        EXPECT_EQ(Support::userHomeFolder(), c.expected);
        EXPECT_EQ(Support::homeFolder(), system) << "the program's own files keep the passwd home";
    }
    // The last row left HOME unset, so this path can only come from the override.
    Support::setHomeFolder("/testowy");
    EXPECT_EQ(Support::userHomeFolder(), "/testowy");
    Support::setHomeFolder(std::nullopt);
    if (saved)
        ::setenv("HOME", before.c_str(), 1);
    else
        ::unsetenv("HOME");
}
