#include "Platform/qt/testing/TestProgramExit.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace Platform::qt {

void TestProgramExit::install()
{
    static std::once_flag installed;
    std::call_once(installed, [] { ::testing::UnitTest::GetInstance()->listeners().Append(new TestProgramExit); });
}

void TestProgramExit::OnTestIterationEnd(const ::testing::UnitTest& unitTest, int)
{
    failed_ = failed_ || unitTest.Failed();
}

void TestProgramExit::OnTestProgramEnd(const ::testing::UnitTest&)
{
    end(failed_ ? EXIT_FAILURE : EXIT_SUCCESS);
}

void TestProgramExit::end(int status)
{
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
#if defined(__SANITIZE_ADDRESS__)
    // The leak check an exit would have run: it ends the program with its
    // own status when it finds a leak.
    __lsan_do_leak_check();
#endif
    std::_Exit(status);
}

} // namespace Platform::qt
