#pragma once

// Force-included before every *Test.cpp of the application (see CMakeLists.txt).
// All QtTest classes are built into one executable, so that the compiler parses
// the Qt headers once per batch of test files rather than once per file. The test
// files keep their ordinary `QTEST_MAIN(Class)` ending: QTEST_MAIN_WRAPPER, which
// every QTEST_*MAIN form expands to, is redefined here to register the class under
// its name instead of defining main(). QtTestMain.cpp runs the class named by its
// first argument, and CTest runs every class as its own test.

#include <QTest>

namespace TalvoQtTests {

using Runner = int (*)(int argc, char* argv[]);

/// Registers one test class; returns true so that it can initialise a static.
bool add(const char* name, Runner run);

/// Draws the interface in DejaVu Sans (fonts-dejavu-core, which
/// scripts/install-deps.sh installs) at the platform's size, whatever font
/// this machine's desktop prefers: tests of text widths and contrasts see the
/// same glyphs everywhere. False, with a message, when the font is missing;
/// true without a GUI application.
bool useTestFont();

}  // namespace TalvoQtTests

#undef QTEST_MAIN_WRAPPER
#define QTEST_MAIN_WRAPPER(TestObject, ...)                                                    \
    static int talvoQtTestRun_##TestObject(int argc, char* argv[])                            \
    {                                                                                          \
        TESTLIB_SELFCOVERAGE_START(#TestObject)                                                \
        QT_PREPEND_NAMESPACE(QTest::Internal::callInitMain)<TestObject>();                     \
        __VA_ARGS__                                                                            \
        if (!TalvoQtTests::useTestFont())                                                      \
            return 1;                                                                          \
        TestObject tc;                                                                         \
        QTEST_SET_MAIN_SOURCE_PATH                                                             \
        return QTest::qExec(&tc, argc, argv);                                                  \
    }                                                                                          \
    [[maybe_unused]] static const bool talvoQtTestAdded_##TestObject =                        \
        TalvoQtTests::add(#TestObject, &talvoQtTestRun_##TestObject);

// A wait for something that will happen gets the same generous limit everywhere:
// the sanitizer build on a busy CI machine runs many times slower than a
// developer's build, and a passing wait returns as soon as its condition holds.
// Waits with their own limit (the *_WITH_TIMEOUT forms) are left as written.
#undef QTRY_VERIFY
#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, 30000)
#undef QTRY_VERIFY2
#define QTRY_VERIFY2(expr, messageExpression) QTRY_VERIFY2_WITH_TIMEOUT(expr, messageExpression, 30000)
#undef QTRY_COMPARE
#define QTRY_COMPARE(expr, expected) QTRY_COMPARE_WITH_TIMEOUT(expr, expected, 30000)
