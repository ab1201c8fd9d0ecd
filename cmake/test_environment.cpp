// Linked into every test program: gives the tests the source and build folders and
// keeps Qt off any display, unless the caller's environment already says otherwise.
#include <cstdlib>

namespace {
struct TestEnvironment {
    TestEnvironment()
    {
        setenv("PYX_SOURCE_DIR", PYX_TEST_SOURCE_DIR, 0);
        setenv("PYX_BINARY_DIR", PYX_TEST_BINARY_DIR, 0);
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    }
} g_testEnvironment;
} // namespace
