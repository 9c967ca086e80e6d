/*
 * Tests the wide and narrow text builders together with the per-thread buffer pool they draw on.
 * Five nested builders get pooled buffers, a sixth goes to the heap, and a returned buffer keeps
 * the size it has grown to. Tests that depend on buffer sizes or use counts therefore run on a new
 * thread. Two hooks outside the normal test run build text before the pool is constructed and
 * after it is destroyed; they report through plain globals and the exit status.
 */
#include "Utilities/FastFormat.h"

#include <clocale>
#include <cstdlib>
#include <cwchar>
#include <memory>
#include <thread>

#include <unistd.h>

#include <gtest/gtest.h>

namespace
{
// Runs the body on a new thread, so that it starts with a fresh pool of 512-byte buffers.
template <typename Fn>
void OnFreshThread(Fn body)
{
	std::thread worker(body);
	// The join keeps the call synchronous: the body's checks are complete before the test that
	// started it returns.
	worker.join();
}

std::wstring Repeat(const std::wstring& unit, size_t count)
{
	std::wstring text;
	text.reserve(unit.size() * count);
	for (size_t i = 0; i < count; ++i)
		text += unit;
	return text;
}
} // namespace

TEST(FastFormat, SixthNestedBuilderUsesTheHeap)
{
	OnFreshThread(
		[]
		{
			ASSERT_TRUE(FastFormatBuffers::IsPoolReady());
			// Pointers let the test end each builder at a chosen moment and read the use count in
			// between.
			std::unique_ptr<FastFormatWide> nested[6];
			for (int i = 0; i < 5; ++i)
			{
				nested[i] = std::make_unique<FastFormatWide>();
				EXPECT_FALSE(nested[i]->IsHeapBuffer()) << "level " << i + 1;
				EXPECT_EQ(nested[i]->GetBufferSize(), FastFormatBuffers::PoolBufferSize);
				EXPECT_EQ(FastFormatBuffers::GetUseCount(), i + 1);
				nested[i]->Write(L"level %d", i + 1);
			}

			nested[5] = std::make_unique<FastFormatWide>();
			EXPECT_TRUE(nested[5]->IsHeapBuffer());
			EXPECT_EQ(nested[5]->GetBufferSize(), FastFormatBuffers::HeapBufferSize);
			// The heap builder does not count as a pool user, so the number stays at five both
			// while it lives and after it is gone.
			EXPECT_EQ(FastFormatBuffers::GetUseCount(), 5);
			nested[5]->Write(L"level %d", 6);

			// Reading all six only after the last write shows that no builder wrote into another's
			// buffer.
			for (int i = 0; i < 6; ++i)
				EXPECT_EQ(nested[i]->GetString(), wxString::Format(L"level %d", i + 1));

			nested[5].reset();
			EXPECT_EQ(FastFormatBuffers::GetUseCount(), 5);
			// Releases go from the innermost outwards, and the count falls from 4 to 0 in step
			// with the index.
			for (int i = 4; i >= 0; --i)
			{
				nested[i].reset();
				EXPECT_EQ(FastFormatBuffers::GetUseCount(), i);
			}

			// Given back in stack order: the next builder reuses the first buffer.
			FastFormatNarrow again;
			EXPECT_FALSE(again.IsHeapBuffer());
			EXPECT_EQ(FastFormatBuffers::GetUseCount(), 1);
		});
}

TEST(FastFormat, NarrowBuilderAppendsAndGrows)
{
	OnFreshThread(
		[]
		{
			FastFormatNarrow text;
			EXPECT_TRUE(text.IsEmpty());
			EXPECT_STREQ(text.c_str(), "");

			text.Write("%s=%d", "one", 1).Write(", %s=%05.1f", "two", 2.0);
			EXPECT_STREQ(text.c_str(), "one=1, two=002.0");

			const std::string big(10000, 'y');
			text.Write("|%s|", big.c_str());
			EXPECT_EQ(std::string(text.c_str()), "one=1, two=002.0|" + big + "|");
			// The text has 16 characters before the first bar, then 10000 and two bars: 10018 in
			// all. The buffer must be strictly larger to hold the terminator.
			EXPECT_GT(text.GetBufferSize(), 10000u + 18u);

			text.Clear();
			EXPECT_TRUE(text.IsEmpty());
			text.Write("%ls", L"\u00e9t\u00e9");
			// Three wide characters become five bytes, since each accented letter takes two in
			// UTF-8.
			EXPECT_STREQ(text.c_str(), "\xc3\xa9t\xc3\xa9");
		});
}

TEST(FastFormat, WideBuilderFormatsWideAndNarrowFormats)
{
	FastFormatWide text;
	text.Write(L"%ls %s", L"wide", "caf\xc3\xa9");
	EXPECT_EQ(text.GetString(), L"wide caf\u00e9");
	// The length counts wide characters: the narrow argument has five bytes but adds only four.
	EXPECT_EQ(text.GetLength(), 9u);

	// Numbered arguments are taken by position, so 1 and 2 come out as "2-1".
	text.Write(L" %2$d-%1$d", 1, 2);
	EXPECT_EQ(text.GetString(), L"wide caf\u00e9 2-1");

	text.Write(" [%s %d]", "gr\xc3\xbc\xc3\x9f", 5);
	EXPECT_EQ(text.GetString(), L"wide caf\u00e9 2-1 [gr\u00fc\u00df 5]");
	EXPECT_EQ(text.GetLength(), std::wcslen(text.c_str()));

	text.ToUpper();
	// Case is mapped one character to one character; the sharp s has no single capital in that
	// mapping and stays.
	EXPECT_EQ(text.GetString(), L"WIDE CAF\u00c9 2-1 [GR\u00dc\u00df 5]");

	text.Clear();
	EXPECT_TRUE(text.IsEmpty());
	EXPECT_EQ(text.GetLength(), 0u);
	text.Write(L"mid");
	EXPECT_EQ(wxString(L"<") + text, L"<mid");
	EXPECT_EQ(text + L">", L"mid>");
	EXPECT_EQ(text + wxString(L">>"), L"mid>>");
}

TEST(FastFormat, LargeWideTextsComeOutExact)
{
	OnFreshThread(
		[]
		{
			const std::wstring unit = L"0123456789abcde\u00e9"; // 16 characters
			// 6400 repeats of 16 characters give 102400, far beyond a pooled buffer's first size.
			// The accented letter makes the UTF-8 form longer than the wide one.
			const std::wstring big = Repeat(unit, 100 * 1024 / 16);

			FastFormatWide wide;
			wide.Write(L"<%ls>", big.c_str());
			EXPECT_EQ(wide.GetLength(), big.size() + 2);
			// Comparing inside EXPECT_TRUE keeps a failure from printing both huge strings.
			EXPECT_TRUE(wide.GetString() == L"<" + big + L">");

			const wxString bigText(big);
			// The converted bytes need a named owner, because the builder below receives only a
			// raw pointer to them.
			const wxScopedCharBuffer utf8 = bigText.utf8_str();
			FastFormatWide fromNarrow;
			fromNarrow.Write(L"head ").Write("<%s>", utf8.data());
			EXPECT_EQ(fromNarrow.GetLength(), big.size() + 7);
			EXPECT_TRUE(fromNarrow.GetString() == L"head <" + big + L">");
		});
}

TEST(FastFormat, ShortWideTextAfterAHugeOneIsExact)
{
	OnFreshThread(
		[]
		{
			const std::wstring huge(524288, L'h');
			{
				// The block returns the grown buffer before the next builder starts, so that one
				// gets the same buffer.
				FastFormatWide first;
				first.Write(L"%ls", huge.c_str());
				EXPECT_TRUE(first.GetString() == huge);
			}
			{
				FastFormatWide second;
				EXPECT_GE(second.GetBufferSize(), 524288 * sizeof(wchar_t)); // the grown buffer is reused
				second.Write(L"%d", 42);
				// The reused buffer held a long run of letters; the short text has to end at its
				// own terminator and not run on into them.
				EXPECT_EQ(second.GetLength(), 2u);
				EXPECT_EQ(second.GetString(), L"42");
			}

			// Beyond the limit the text is cut at the buffer's end; what follows on that buffer is still exact.
			const std::wstring tooLong(2 * 524288, L't');
			{
				FastFormatWide cut;
				cut.Write(L"%ls", tooLong.c_str());
				// Where exactly the cut falls is left open: at least 524287 characters survive,
				// but fewer than the 1048576 given.
				EXPECT_GE(cut.GetLength(), 524288u - 1);
				EXPECT_LT(cut.GetLength(), tooLong.size());
				EXPECT_EQ(cut.GetLength(), std::wcslen(cut.c_str()));
				EXPECT_TRUE(cut.GetString() == tooLong.substr(0, cut.GetLength()));
			}
			{
				FastFormatWide after;
				after.Write(L"x%sy", "");
				EXPECT_EQ(after.GetString(), L"xy");
			}
		});
}

TEST(FastFormat, TextThatCannotBeConvertedAppendsNothingAndDoesNotGrow)
{
	OnFreshThread(
		[]
		{
			FastFormatWide wide;
			wide.Write(L"kept");
			wide.Write(L"|%s|", "bad \xff byte");
			// The invalid byte cancels the whole write, so even the bar before the argument is
			// missing.
			EXPECT_EQ(wide.GetString(), L"kept");
			// An unchanged size shows that the conversion error was not taken for a lack of space,
			// which would have made the buffer grow.
			EXPECT_EQ(wide.GetBufferSize(), FastFormatBuffers::PoolBufferSize);

			// A narrow format whose result is not UTF-8 still shows, byte by byte.
			wide.Write("[%s]", "\xff");
			EXPECT_EQ(wide.GetString(), L"kept[\u00ff]");

			FastFormatNarrow narrow;
			narrow.Write("kept");
			narrow.Write("%ls", L"\xd800"); // a lone surrogate has no UTF-8 form
			EXPECT_STREQ(narrow.c_str(), "kept");
			EXPECT_EQ(narrow.GetBufferSize(), FastFormatBuffers::PoolBufferSize);
		});
}

TEST(FastFormat, NarrowArgumentsAreUtf8WhateverTheProcessLocale)
{
	// Copied at once, because a later setlocale call may overwrite the string returned here.
	const std::string previous = std::setlocale(LC_CTYPE, nullptr);
	std::setlocale(LC_CTYPE, "C");
	FastFormatWide text;
	text.Write(L"%s", "\xc3\xa9t\xc3\xa9");
	// The locale belongs to the whole process, so it is put back before anything else runs.
	std::setlocale(LC_CTYPE, previous.c_str());
	EXPECT_EQ(text.GetString(), L"\u00e9t\u00e9");
}

// --------------------------------------------------------------------------------------------
// Builders used while the pool does not exist: before its static construction and after its teardown.
namespace
{
// These flags start opposite to the expected results, so a hook that never ran is noticed.
// Constant initial values matter: a dynamic initialiser would run after the hook and overwrite
// what it stored.
bool s_earlyPoolReady = true;
bool s_earlyWideFromHeap = false;
bool s_earlyNarrowFromHeap = false;
// Plain arrays, since a string object would be constructed only after the early hook had written
// to it.
wchar_t s_earlyWide[32];
char s_earlyNarrow[32];

// Runs before every ordinary static constructor of the program, the pool's included.
__attribute__((constructor(101))) void FormatBeforeThePoolExists()
{
	s_earlyPoolReady = FastFormatBuffers::IsPoolReady();
	FastFormatWide wide;
	wide.Write(L"early %d", 1);
	s_earlyWideFromHeap = wide.IsHeapBuffer();
	// At most 31 characters are copied, so the zero in the last element of the static array always
	// ends the text.
	std::wcsncpy(s_earlyWide, wide.c_str(), 31);
	FastFormatNarrow narrow;
	narrow.Write("early %s", "two");
	s_earlyNarrowFromHeap = narrow.IsHeapBuffer();
	std::strncpy(s_earlyNarrow, narrow.c_str(), 31);
}

// Set only in the death test's child process; elsewhere the late hook returns at once and leaves
// the exit status alone.
bool s_checkAfterTeardown = false;

// Runs after every static destructor of the program, once exit() has torn the pool down.
__attribute__((destructor)) void FormatAfterThePoolIsGone()
{
	if (!s_checkAfterTeardown)
		return;
	bool ok = !FastFormatBuffers::IsPoolReady();
	{
		// The block destroys both builders before _exit, so giving back their memory without a
		// pool is exercised as well.
		FastFormatWide wide;
		wide.Write(L"late %d", 3).Write(" %s", "four");
		FastFormatNarrow narrow;
		narrow.Write("late %d", 5);
		ok = ok && wide.IsHeapBuffer() && std::wcscmp(wide.c_str(), L"late 3 four") == 0;
		ok = ok && narrow.IsHeapBuffer() && std::strcmp(narrow.c_str(), "late 5") == 0;
	}
	// Replaces the status of the exit in progress: 42 for success, 43 for a failed check. A 0
	// would mean that the hook never ran.
	_exit(ok ? 42 : 43);
}
} // namespace

TEST(FastFormat, BuildersBeforeThePoolExistUseTheHeap)
{
	EXPECT_FALSE(s_earlyPoolReady);
	EXPECT_TRUE(s_earlyWideFromHeap);
	EXPECT_TRUE(s_earlyNarrowFromHeap);
	EXPECT_STREQ(s_earlyWide, L"early 1");
	EXPECT_STREQ(s_earlyNarrow, "early two");
	EXPECT_TRUE(FastFormatBuffers::IsPoolReady());
}

TEST(FastFormatDeathTest, BuildersAfterTeardownUseTheHeap)
{
	// The statement has to use std::exit, because that runs the static destructors and then the
	// late hook; the parent's flag stays false.
	EXPECT_EXIT(
		{
			s_checkAfterTeardown = true;
			std::exit(0);
		},
		testing::ExitedWithCode(42), "");
}
