#include <string>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <wx/debug.h>

#include "GuiTestSupport.h"
#include "Utilities/Threading.h"

namespace
{
__attribute__((noinline)) void FailAWxCheck()
{
	wxFAIL_MSG("failed on purpose");
	asm volatile("" ::: "memory");
}

class CheckingThread : public Threading::tvThread
{
public:
	CheckingThread() : Threading::tvThread(L"Checker") {}
	~CheckingThread() override { Cancel(); }

protected:
	void RunThreadBody() override { FailAWxCheck(); }
};
} // namespace

// A wx assertion seen once in a loaded run must show where it came from: the failure it makes names the thread it
// fired on and lists that thread's stack.
TEST(WxAssertions, FailTheTestNamingTheThreadAndListingItsStack)
{
	testing::TestPartResultArray results;
	{
		testing::ScopedFakeTestPartResultReporter reporter(
			testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
		CheckingThread thread;
		thread.Start();
		ASSERT_TRUE(thread.Block(120000));
	}
	ASSERT_EQ(results.size(), 1);
	const testing::TestPartResult& result = results.GetTestPartResult(0);
	EXPECT_TRUE(result.nonfatally_failed());
	const std::string message = result.message();
	EXPECT_NE(message.find("failed on purpose"), std::string::npos) << message;
	EXPECT_NE(message.find("on thread Checker\n"), std::string::npos) << message;
	EXPECT_NE(message.find("FailAWxCheck"), std::string::npos) << message;
}
