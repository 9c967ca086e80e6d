/*
 * Checks the heap-owning buffers and pointer helpers for size, naming, growth, contents and
 * ownership, and for what is left of them when an allocation fails. The failure tests put a
 * ScopedAllocFailure in an inner block, run the call through ExpectOutOfMemory, and inspect the
 * buffer once that block has ended. Fill and Holds write and verify a byte pattern that shows
 * whether contents came through a resize. The ownership tests at the end share static counters, so
 * each must bring the live count back to zero for the next.
 */
#include "Utilities/SafeArray.h"
#include "Utilities/ScopedAlloc.h"

#include <gtest/gtest.h>

using HeapTesting::ScopedAllocFailure;

namespace
{
// Runs body, which must throw Exception::OutOfMemory, and checks the exception's name and diagnostic text.
template <typename F>
void ExpectOutOfMemory(F body, const wxString& label, const wxString& diag)
{
	try
	{
		body();
		// Reached only when body returns normally. The failure is recorded without throwing, so
		// the calling test carries on with its remaining checks.
		ADD_FAILURE() << "no exception";
	}
	catch (Exception::OutOfMemory& ex)
	{
		EXPECT_EQ(ex.m_alloc_label, label);
		EXPECT_EQ(ex.DiagMsg(), diag);
	}
}

// Byte i becomes seed + i modulo 256. With seed 1, index 255 holds 0 and the pattern starts over
// every 256 bytes.
void Fill(u8* p, int count, u8 seed)
{
	for (int i = 0; i < count; ++i)
		p[i] = static_cast<u8>(seed + i);
}

// Looks at the first count bytes only. After a buffer grows, callers pass the old length, because
// nothing here promises what the added tail contains.
bool Holds(const u8* p, int count, u8 seed)
{
	for (int i = 0; i < count; ++i)
		if (p[i] != static_cast<u8>(seed + i))
			return false;
	return true;
}
} // namespace

// --------------------------------------------------------------------------------------------
TEST(SafeArray, ConstructionAndChunkSizes)
{
	SafeArray<u8> empty;
	EXPECT_EQ(empty.Name, L"Unnamed");
	EXPECT_TRUE(empty.IsDisposed());
	EXPECT_EQ(empty.GetLength(), 0);
	// The chunk size scales with the element size: 4096 for one byte, 4096 * 2 = 8192 for u16 and
	// 4096 * 8 = 32768 for u64.
	EXPECT_EQ(empty.ChunkSize, 4096);
	EXPECT_EQ(SafeArray<u16>().ChunkSize, 8192);
	EXPECT_EQ(SafeArray<u64>().ChunkSize, 32768);

	SafeArray<u32> sized(10);
	EXPECT_FALSE(sized.IsDisposed());
	EXPECT_EQ(sized.GetLength(), 10);
	EXPECT_EQ(sized.GetSizeInBytes(), 40);

	SafeArray<u8> named(L"Zippable Savestate");
	EXPECT_EQ(named.Name, L"Zippable Savestate");
	EXPECT_TRUE(named.IsDisposed());

	SafeArray<u8> both(5, L"ELF headers");
	EXPECT_EQ(both.Name, L"ELF headers");
	EXPECT_EQ(both.GetLength(), 5);
}

TEST(SafeArray, ExactAllocGrowsShrinksAndKeepsContents)
{
	SafeArray<u8> arr(16, L"buf");
	Fill(arr.GetPtr(), 16, 3);

	// Growing may move the block, so the pointer is fetched again for the check instead of being
	// kept from before the call.
	arr.ExactAlloc(5000);
	EXPECT_EQ(arr.GetLength(), 5000);
	EXPECT_TRUE(Holds(arr.GetPtr(), 16, 3));

	arr.ExactAlloc(8);
	EXPECT_EQ(arr.GetLength(), 8);
	EXPECT_TRUE(Holds(arr.GetPtr(), 8, 3));

	arr.MakeRoomFor(4); // already big enough
	EXPECT_EQ(arr.GetLength(), 8);
	// Growth lands on exactly 9 and is not rounded up to the chunk size, unlike
	// SafeList::MakeRoomFor, which adds a chunk.
	arr.MakeRoomFor(9);
	EXPECT_EQ(arr.GetLength(), 9);
}

TEST(SafeArray, ExactAllocAtTheSameSizeDoesNothing)
{
	SafeArray<u8> arr(64);
	u8* before = arr.GetPtr();
	// Read after the constructor has made its own request, so the later comparison covers
	// ExactAlloc alone.
	const int requests = HeapTesting::RequestCount();
	ScopedAllocFailure fail; // any heap request would now fail and throw
	arr.ExactAlloc(64);
	EXPECT_EQ(arr.GetPtr(), before);
	EXPECT_EQ(HeapTesting::RequestCount(), requests);
}

TEST(SafeArray, ExactAllocOfZeroFreesWithoutThrowing)
{
	SafeArray<u8> arr(64);
	EXPECT_NO_THROW(arr.ExactAlloc(0));
	EXPECT_TRUE(arr.IsDisposed());
	EXPECT_EQ(arr.GetLength(), 0);
	// An array emptied by ExactAlloc(0) stays usable and can allocate again.
	arr.ExactAlloc(3);
	EXPECT_EQ(arr.GetLength(), 3);
}

TEST(SafeArray, FailureTextsAndStateAfterFailure)
{
	{
		ScopedAllocFailure fail;
		ExpectOutOfMemory([] { SafeArray<u8> arr(100); }, L"Unnamed", L"Called from 'SafeArray::ctor' [size=100]");
		ExpectOutOfMemory([] { SafeArray<u8> arr(7, L"StateBuffer_UnzipFromDisk"); }, L"StateBuffer_UnzipFromDisk",
						  L"Called from 'SafeArray::ctor' [size=7]");
		EXPECT_NO_THROW(SafeArray<u8>(0)); // nothing to allocate
	}

	SafeArray<u8> arr(32, L"Zippable Savestate");
	Fill(arr.GetPtr(), 32, 9);
	u8* before = arr.GetPtr();
	{
		ScopedAllocFailure fail;
		// 1 << 20 is the 1048576 in the text. Both sizes are reported, and the label is the
		// array's own name.
		ExpectOutOfMemory([&] { arr.ExactAlloc(1 << 20); }, L"Zippable Savestate",
						  L"Called from 'SafeArray::ExactAlloc' [oldsize=32] [newsize=1048576]");
	}
	// The old block survives the failure untouched.
	EXPECT_EQ(arr.GetPtr(), before);
	EXPECT_EQ(arr.GetLength(), 32);
	EXPECT_TRUE(Holds(arr.GetPtr(), 32, 9));

	// A count whose byte size does not fit the address space fails the same way instead of wrapping.
	SafeArray<u64> wide(2, L"wide");
	// No ScopedAllocFailure is active, so the throw has to come from the size itself: 0x40000000
	// elements of 8 bytes are 2^33 bytes, a product that wraps to 0 in 32 bits.
	ExpectOutOfMemory([&] { wide.ExactAlloc(0x40000000); }, L"wide",
					  L"Called from 'SafeArray::ExactAlloc' [oldsize=2] [newsize=1073741824]");
	EXPECT_EQ(wide.GetLength(), 2);
}

TEST(SafeArray, CloneCopiesTheElements)
{
	SafeArray<u8> arr(3000, L"source");
	Fill(arr.GetPtr(), 3000, 1);
	// Clone returns a raw pointer that the caller owns, hence the unique_ptr. The elements are
	// copied into a separate block, but the name is not carried over.
	std::unique_ptr<SafeArray<u8>> copy(arr.Clone());
	EXPECT_EQ(copy->GetLength(), 3000);
	EXPECT_EQ(copy->Name, L"Unnamed");
	EXPECT_NE(copy->GetPtr(), arr.GetPtr());
	EXPECT_TRUE(Holds(copy->GetPtr(), 3000, 1));

	SafeArray<u8> none;
	std::unique_ptr<SafeArray<u8>> noneCopy(none.Clone());
	EXPECT_TRUE(noneCopy->IsDisposed());
}

// --------------------------------------------------------------------------------------------
TEST(SafeList, GrowthFollowsTheChunkSize)
{
	// The constructor argument sets the allocated length; the used length starts at 0 and rises
	// with Add and New.
	SafeList<u32> list(8);
	EXPECT_EQ(list.Name, L"Unnamed");
	EXPECT_EQ(list.ChunkSize, 1024);
	EXPECT_EQ(list.GetAllocatedLength(), 8);
	EXPECT_EQ(list.GetLength(), 0);

	const int requests = HeapTesting::RequestCount();
	list.MakeRoomFor(8); // equal to the allocated length: no change
	EXPECT_EQ(list.GetAllocatedLength(), 8);
	EXPECT_EQ(HeapTesting::RequestCount(), requests);

	list.MakeRoomFor(9);
	// Once the request exceeds the allocated length, the new allocation is the request plus one
	// chunk: 9 + 1024 = 1033.
	EXPECT_EQ(list.GetAllocatedLength(), 9 + 1024);

	for (u32 i = 0; i < 2000; ++i)
		EXPECT_EQ(list.Add(i * 3), static_cast<int>(i));
	EXPECT_EQ(list.GetLength(), 2000);
	// The list is full at 1033 elements, so the next Add asks for 1034 and gets 1034 + 1024 =
	// 2058, which holds all 2000 without growing again.
	EXPECT_EQ(list.GetAllocatedLength(), 1033 + 1 + 1024);
	for (u32 i = 0; i < 2000; ++i)
		ASSERT_EQ(list[i], i * 3);

	// Later elements move down one place, so the old element 1 with value 3 is now first and the
	// next free index is 1999.
	list.Remove(0);
	EXPECT_EQ(list.GetLength(), 1999);
	EXPECT_EQ(list[0], 3u);
	list.New() = 77;
	EXPECT_EQ(list[1999], 77u);
}

TEST(SafeList, FailureTextsAndStateAfterFailure)
{
	{
		ScopedAllocFailure fail;
		// The comparison is exact: the constructor's text begins with a lower-case "called", while
		// MakeRoomFor's begins with a capital.
		ExpectOutOfMemory([] { SafeList<u8> list(50); }, L"Unnamed", L"called from 'SafeList::ctor' [length=50]");
		ExpectOutOfMemory([] { SafeList<u8> list(6, L"lines"); }, L"lines", L"called from 'SafeList::ctor' [length=6]");
	}

	SafeList<u8> list(4, L"lines");
	list.Add(1);
	list.Add(2);
	u8* before = list.GetPtr();
	{
		ScopedAllocFailure fail;
		// The oldlen in the text is the used length, 2, and not the allocated length, 4.
		ExpectOutOfMemory([&] { list.MakeRoomFor(100); }, L"lines",
						  L"Called from 'SafeList::MakeRoomFor' [oldlen=2] [newlen=100]");
	}
	EXPECT_EQ(list.GetPtr(), before);
	EXPECT_EQ(list.GetAllocatedLength(), 4);
	EXPECT_EQ(list.GetLength(), 2);
	EXPECT_EQ(list[1], 2);
}

TEST(SafeList, CloneHoldsTheUsedElements)
{
	SafeList<u16> list(10);
	for (u16 i = 0; i < 5; ++i)
		list.Add(i + 100);
	std::unique_ptr<SafeList<u16>> copy(list.Clone());
	// The clone is allocated for the 5 used elements; the source's spare room for 5 more is
	// dropped.
	EXPECT_EQ(copy->GetAllocatedLength(), 5);
	EXPECT_EQ(copy->GetLength(), 5);
	for (int i = 0; i < 5; ++i)
		EXPECT_EQ((*copy)[i], i + 100);
}

// --------------------------------------------------------------------------------------------
TEST(ScopedAlloc, AllocResizeAndZero)
{
	ScopedAlloc<u8> buf;
	EXPECT_FALSE(buf);
	EXPECT_NO_THROW(buf.Alloc(0));
	EXPECT_EQ(buf.GetPtr(), nullptr);
	EXPECT_EQ(buf.GetSize(), 0u);

	buf.Alloc(100);
	EXPECT_EQ(buf.GetSize(), 100u);
	Fill(buf.GetPtr(), 100, 5);
	buf.Resize(1000);
	EXPECT_EQ(buf.GetSize(), 1000u);
	EXPECT_TRUE(Holds(buf.GetPtr(), 100, 5));
	buf.Resize(10);
	EXPECT_TRUE(Holds(buf.GetPtr(), 10, 5));

	EXPECT_NO_THROW(buf.Resize(0));
	EXPECT_EQ(buf.GetPtr(), nullptr);
	EXPECT_EQ(buf.GetSize(), 0u);

	buf.MakeRoomFor(20);
	EXPECT_EQ(buf.GetSize(), 20u);
	u8* before = buf.GetPtr();
	buf.MakeRoomFor(10);
	EXPECT_EQ(buf.GetPtr(), before);
}

TEST(ScopedAlignedAlloc, IsAlignedAndKeepsContents)
{
	ScopedAlignedAlloc<u8> buf(33);
	EXPECT_EQ(reinterpret_cast<uintptr_t>(buf.GetPtr()) % 16, 0u);
	Fill(buf.GetPtr(), 33, 7);
	// The new block has to be aligned afresh, and the 33 old bytes must arrive at its aligned
	// start.
	buf.Resize(5000);
	EXPECT_EQ(reinterpret_cast<uintptr_t>(buf.GetPtr()) % 16, 0u);
	EXPECT_TRUE(Holds(buf.GetPtr(), 33, 7));
	buf.Resize(3);
	EXPECT_TRUE(Holds(buf.GetPtr(), 3, 7));
	EXPECT_NO_THROW(buf.Resize(0));
	EXPECT_EQ(buf.GetPtr(), nullptr);
	EXPECT_NO_THROW(buf.Alloc(0));
	EXPECT_EQ(buf.GetSize(), 0u);
}

TEST(ScopedAlloc, FailureTextsKeepTheOldBlock)
{
	ScopedAlloc<u8> plain(16);
	ScopedAlignedAlloc<u8> aligned(16);
	Fill(plain.GetPtr(), 16, 1);
	Fill(aligned.GetPtr(), 16, 2);
	u8* plainBefore = plain.GetPtr();
	u8* alignedBefore = aligned.GetPtr();
	{
		ScopedAllocFailure fail;
		// A failed Resize is labelled with class and method, a failed Alloc further down with the
		// class alone; neither adds diagnostic text.
		ExpectOutOfMemory([&] { plain.Resize(64); }, L"ScopedAlloc::Resize", L"");
		ExpectOutOfMemory([&] { aligned.Resize(64); }, L"ScopedAlignedAlloc::Resize", L"");
	}
	EXPECT_EQ(plain.GetPtr(), plainBefore);
	EXPECT_EQ(plain.GetSize(), 16u);
	EXPECT_TRUE(Holds(plain.GetPtr(), 16, 1));
	EXPECT_EQ(aligned.GetPtr(), alignedBefore);
	EXPECT_EQ(aligned.GetSize(), 16u);
	EXPECT_TRUE(Holds(aligned.GetPtr(), 16, 2));

	{
		ScopedAllocFailure fail;
		ExpectOutOfMemory([&] { plain.Alloc(8); }, L"ScopedAlloc", L"");
		ExpectOutOfMemory([&] { aligned.Alloc(8); }, L"ScopedAlignedAlloc", L"");
	}
	// Alloc discards the old contents first; after a failure the buffer is empty, never a null block with a size.
	EXPECT_EQ(plain.GetPtr(), nullptr);
	EXPECT_EQ(plain.GetSize(), 0u);
	EXPECT_EQ(aligned.GetSize(), 0u);

	// The seam lets a set number of requests through before failing.
	ScopedAllocFailure failSecond(1);
	plain.Alloc(4);
	ExpectOutOfMemory([&] { plain.Resize(8); }, L"ScopedAlloc::Resize", L"");
	EXPECT_EQ(plain.GetSize(), 4u);
}

// --------------------------------------------------------------------------------------------
namespace
{
// Counts live objects, so both a missed and a repeated destruction show up in alive.
struct Counted
{
	static int alive;
	Counted() { ++alive; }
	virtual ~Counted() { --alive; }
};
int Counted::alive = 0;

struct CountedChild : Counted
{
	static int childGone;
	~CountedChild() override { ++childGone; }
};
int CountedChild::childGone = 0;
} // namespace

TEST(ScopedArray, OwnsAndReplacesItsArray)
{
	{
		ScopedArray<Counted> arr(static_cast<size_t>(3));
		EXPECT_EQ(Counted::alive, 3);
		// The old array of 3 is destroyed and the new one of 2 is kept, so the count ends at 2.
		arr.Reassign(new Counted[2]);
		EXPECT_EQ(Counted::alive, 2);
		// DetachPtr hands ownership to the caller, who must use delete[]; arr is empty afterwards
		// and destroys nothing.
		Counted* raw = arr.DetachPtr();
		EXPECT_FALSE(arr);
		delete[] raw;
		EXPECT_EQ(Counted::alive, 0);
		arr = new Counted[1];
	}
	EXPECT_EQ(Counted::alive, 0);
}

TEST(OwnedPtr, ResetDestroysThroughTheVirtualDestructor)
{
	Counted* held = new CountedChild;
	OwnedPtrReset(held);
	EXPECT_EQ(held, nullptr);
	// childGone rises only if the derived destructor ran. It is never reset, so another test that
	// destroys a CountedChild would change this number.
	EXPECT_EQ(CountedChild::childGone, 1);
	EXPECT_EQ(Counted::alive, 0);
	OwnedPtrReset(held); // null: nothing happens

	// These are not real objects. OwnedPtrInit must overwrite the slots without deleting what they
	// appear to point to, as it would for uninitialized memory.
	Counted* slots[2] = {reinterpret_cast<Counted*>(1), reinterpret_cast<Counted*>(2)};
	for (Counted*& slot : slots)
		OwnedPtrInit(slot);
	EXPECT_EQ(slots[0], nullptr);
	EXPECT_EQ(slots[1], nullptr);
}
