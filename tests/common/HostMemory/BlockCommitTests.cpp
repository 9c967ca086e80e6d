/*
 * Exercises a memory reserve that commits its pages block by block, either through a direct call
 * of the commit steps or when a touched address faults. The usual order is to set the block size,
 * reserve the range, commit something, and then compare the block bits, the committed page count
 * and the memory contents, which have to agree. RecordingReserve also lists the blocks the base
 * class announces. The expected numbers rest on 4 KiB host pages, so a 64 KiB block is 16 pages.
 */
#include "HostMemoryTestSupport.h"

#include "Utilities/Exceptions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace
{
constexpr uptr _64kb = 0x10000;
constexpr uptr _1mb = 0x100000;

uptr Addr(const void* p)
{
	return reinterpret_cast<uptr>(p);
}

// Listeners need the page-fault source; every test here runs with one.
class BlockCommitTest : public testing::Test
{
protected:
	void SetUp() override { PageFaultSource_Create(); }
	void TearDown() override { PageFaultSource_Delete(); }
};

// Exposes the protected steps and records what the base class reports.
class RecordingReserve : public BlockCommitReserve
{
public:
	using BlockCommitReserve::BlockCommitReserve;
	using BlockCommitReserve::CommitChunks;
	using BlockCommitReserve::CommitForFault;

	std::vector<uptr> committed_blocks;

protected:
	void BlockCommitted(uptr block_address) override
	{
		// Recorded before the call is passed on, so the base class still does its own part and the
		// list shows both the order and the number of reports.
		committed_blocks.push_back(block_address);
		BlockCommitReserve::BlockCommitted(block_address);
	}
};

TEST_F(BlockCommitTest, BlockBitsAreSizedInSixteenByteSteps)
{
	struct Case
	{
		size_t size;
		size_t block;
		uptr blocks;
		size_t bits_len;
	};
	// One bit per block, rounded up to 16 bytes: 128 blocks fill 16 bytes exactly and the 129th
	// takes the length to 32. Five pages in blocks of four round up to 2 blocks.
	const Case cases[] = {
		{_64kb, _64kb, 1, 16},
		{_1mb, _64kb, 16, 16},
		{128 * _64kb, _64kb, 128, 16},
		{129 * _64kb, _64kb, 129, 32},
		{5 * HostPageSize, 4 * HostPageSize, 2, 16}, // the last block is cut short
	};
	for (const Case& c : cases)
	{
		BlockCommitReserve reserve(L"Bits", c.size);
		EXPECT_EQ(reserve.ChangeBlockSize(c.block), c.block);
		ASSERT_NE(reserve.ReserveDefault(), nullptr);
		EXPECT_EQ(reserve.GetBlockCount(), c.blocks) << c.size;
		EXPECT_EQ(reserve.GetBlockBitsLength(), c.bits_len) << c.size;
		EXPECT_EQ(Addr(reserve.GetBlockBits()) % 16, 0u);
	}
}

TEST_F(BlockCommitTest, DefaultBlockIsSixteenMegabytes)
{
	BlockCommitReserve reserve(L"Default", 64 * _1mb);
	// 4096 pages of 4 KiB are 16 MiB, so the 64 MiB reserve holds 4 blocks.
	EXPECT_EQ(reserve.GetBlockSizeInPages(), 4096u);
	EXPECT_EQ(reserve.GetProtectionMode(), PageAccessMode::ReadWrite());
	EXPECT_TRUE(reserve.AllowsWrites());
	ASSERT_NE(reserve.ReserveDefault(), nullptr);
	EXPECT_EQ(reserve.GetBlockCount(), 4u);
}

TEST_F(BlockCommitTest, BlockSizeIsFixedOnceSomethingIsCommitted)
{
	RecordingReserve reserve(L"Fixed", _1mb);
	reserve.ChangeBlockSize(_64kb);
	ASSERT_NE(reserve.ReserveDefault(), nullptr);
	reserve.CommitForFault(0);
	// The bits are indexed by block, so a new size would make those already set refer to other
	// addresses. The call returns the size still in force, and the count stays at 1 MiB / 64 KiB =
	// 16.
	EXPECT_EQ(reserve.ChangeBlockSize(2 * _64kb), _64kb);
	EXPECT_EQ(reserve.GetBlockCount(), 16u);
}

TEST_F(BlockCommitTest, CommitChunksReportsEachBlockInOrder)
{
	RecordingReserve reserve(L"Chunks", _1mb);
	reserve.ChangeBlockSize(_64kb);
	u8* base = static_cast<u8*>(reserve.ReserveDefault());
	ASSERT_NE(base, nullptr);

	// The first argument counts pages and the second blocks: page 32 / 16 is block 2, and three
	// blocks make the 48 pages checked below.
	reserve.CommitChunks(32, 3); // blocks 2, 3 and 4
	const std::vector<uptr> expected = {Addr(base) + 2 * _64kb, Addr(base) + 3 * _64kb, Addr(base) + 4 * _64kb};
	EXPECT_EQ(reserve.committed_blocks, expected);
	EXPECT_EQ(reserve.GetCommittedPageCount(), 48u);
	for (uptr block = 0; block < reserve.GetBlockCount(); ++block)
		EXPECT_EQ(reserve.IsBlockCommitted(block), block >= 2 && block <= 4) << block;
	base[5 * _64kb - 1] = 1; // the last committed byte is writable
}

TEST_F(BlockCommitTest, RefusedCommitThrowsOutOfMemory)
{
	RecordingReserve reserve(L"Refused blocks", _1mb);
	reserve.ChangeBlockSize(_64kb);
	u8* base = static_cast<u8*>(reserve.ReserveDefault());
	ASSERT_NE(base, nullptr);

	// Installed after the reservation has succeeded, so that the single failure hits the commit.
	FakeMmap fake;
	fake.protect_failures = 1;
	fake.protect_errno = EACCES;
	try
	{
		reserve.CommitChunks(16, 1);
		FAIL() << "no exception";
	}
	catch (const Exception::OutOfMemory& ex)
	{
		EXPECT_EQ(ex.m_alloc_label, wxString(L"Refused blocks"));
		// Page 16 opens block 1, hence base + 64 KiB. The message carries only the low 32 bits of
		// the address, so the expected text is cut the same way.
		EXPECT_EQ(ex.DiagMsg(),
				  wxString::Format(L"An additional 1 blocks @ 0x%08x were requested, but could not be committed!",
								   static_cast<u32>(Addr(base) + _64kb)));
	}
	// A refused commit must leave no trace: no pages counted and no block announced.
	EXPECT_EQ(reserve.GetCommittedPageCount(), 0u);
	EXPECT_TRUE(reserve.committed_blocks.empty());
}

TEST_F(BlockCommitTest, LastShortBlockCommitsOnlyWhatIsReserved)
{
	RecordingReserve reserve(L"Short", 5 * HostPageSize);
	reserve.ChangeBlockSize(4 * HostPageSize);
	u8* base = static_cast<u8*>(reserve.ReserveDefault());
	ASSERT_NE(base, nullptr);
	// Page 4 opens block 1, which would run to page 7, but the reserve ends after page 4, so a
	// single page is committed.
	reserve.CommitForFault(4);
	EXPECT_TRUE(reserve.IsBlockCommitted(1));
	EXPECT_EQ(reserve.GetCommittedPageCount(), 1u);
	base[5 * HostPageSize - 1] = 3;
}

TEST_F(BlockCommitTest, FaultOnAWorkerThreadCommitsExactlyOneBlock)
{
	BlockCommitReserve reserve(L"Worker faults", _1mb);
	reserve.ChangeBlockSize(_64kb);
	u8* base = static_cast<u8*>(reserve.ReserveDefault());
	ASSERT_NE(base, nullptr);

	std::thread worker(
		[base]
		{
			// The page is not committed yet, so this store faults, the handler commits block 3,
			// and the store is then carried out again.
			base[3 * _64kb + 100] = 0x5A;
			std::atomic_signal_fence(std::memory_order_seq_cst);
		});
	worker.join();

	EXPECT_EQ(base[3 * _64kb + 100], 0x5A);
	EXPECT_EQ(reserve.GetCommittedPageCount(), 16u);
	for (uptr block = 0; block < reserve.GetBlockCount(); ++block)
		EXPECT_EQ(reserve.IsBlockCommitted(block), block == 3) << block;
	// Bit n of the first byte stands for block n, so block 3 alone gives 1 << 3 = 0x08.
	EXPECT_EQ(reserve.GetBlockBits()[0], 0x08);
}

TEST_F(BlockCommitTest, ProtectionChangeKeepsTheContents)
{
	BlockCommitReserve reserve(L"Protected", _1mb);
	reserve.ChangeBlockSize(_64kb);
	u8* base = static_cast<u8*>(reserve.ReserveDefault());
	ASSERT_NE(base, nullptr);

	base[0] = 0x11;
	base[5 * _64kb] = 0x22;
	// The stores change the page count only through the faults they raise, which the compiler
	// cannot see. The fence keeps it from moving them past the check below.
	std::atomic_signal_fence(std::memory_order_seq_cst);
	ASSERT_EQ(reserve.GetCommittedPageCount(), 32u);

	// Only reads may follow until the protection is raised again; a write would fault and bring
	// back the reserve's own protection.
	reserve.ProtectCommitted(PageAccessMode::ReadOnly());
	EXPECT_EQ(base[0], 0x11);
	EXPECT_EQ(base[5 * _64kb], 0x22);
	reserve.ProtectCommitted(PageAccessMode::ReadWrite());
	base[0] = 0x33;
	EXPECT_EQ(base[0], 0x33);
	EXPECT_EQ(base[5 * _64kb], 0x22);
	EXPECT_EQ(reserve.GetCommittedPageCount(), 32u);
}

TEST_F(BlockCommitTest, ResetDecommitsEveryBlock)
{
	BlockCommitReserve reserve(L"Reset blocks", _1mb);
	reserve.ChangeBlockSize(_64kb);
	u8* base = static_cast<u8*>(reserve.ReserveDefault());
	ASSERT_NE(base, nullptr);

	// Fills the block with nonzero bytes, so that contents surviving the reset would show up in
	// the read below.
	std::memset(base + 2 * _64kb, 0xEE, _64kb);
	std::atomic_signal_fence(std::memory_order_seq_cst);
	reserve.Reset();
	EXPECT_EQ(reserve.GetCommittedPageCount(), 0u);
	EXPECT_FALSE(reserve.IsBlockCommitted(2));

	// Touching it again commits it afresh, zero-filled.
	EXPECT_EQ(base[2 * _64kb + 7], 0);
	std::atomic_signal_fence(std::memory_order_seq_cst);
	// A read alone is enough to commit a block.
	EXPECT_TRUE(reserve.IsBlockCommitted(2));
	EXPECT_EQ(reserve.GetCommittedPageCount(), 16u);
}

TEST_F(BlockCommitTest, SecondReserveKeepsTheCommittedBlocks)
{
	BlockCommitReserve reserve(L"Reserved twice", _1mb);
	reserve.ChangeBlockSize(_64kb);
	u8* base = static_cast<u8*>(reserve.ReserveDefault());
	ASSERT_NE(base, nullptr);
	base[2 * _64kb] = 0x77;
	std::atomic_signal_fence(std::memory_order_seq_cst);

	// The second call returns the existing base and leaves the size alone: 2 MiB would have given
	// 32 blocks, not 16.
	EXPECT_EQ(reserve.Reserve(2 * _1mb), base);
	EXPECT_EQ(reserve.GetBlockCount(), 16u);
	EXPECT_TRUE(reserve.IsBlockCommitted(2));
	EXPECT_EQ(reserve.GetCommittedPageCount(), 16u);

	// Still tracked, so a reset still drops the contents.
	reserve.Reset();
	EXPECT_EQ(base[2 * _64kb], 0);
}

TEST_F(BlockCommitTest, FaultOnACommittedBlockIsNeitherCountedNorAnnouncedAgain)
{
	RecordingReserve reserve(L"Faulted twice", _1mb);
	reserve.ChangeBlockSize(_64kb);
	u8* base = static_cast<u8*>(reserve.ReserveDefault());
	ASSERT_NE(base, nullptr);

	// A second thread that faulted on the same block while the first committed it.
	reserve.CommitForFault(2 * 16 + 1);
	// Pages 33 and 41 both divide down to block 2, so this call finds the block already committed.
	reserve.CommitForFault(2 * 16 + 9);
	EXPECT_EQ(reserve.committed_blocks.size(), 1u);
	EXPECT_EQ(reserve.GetCommittedPageCount(), 16u);

	// A write to a block whose protection was lowered gets the reserve's protection back.
	base[2 * _64kb] = 0x44;
	std::atomic_signal_fence(std::memory_order_seq_cst);
	reserve.ProtectCommitted(PageAccessMode::ReadOnly());
	base[2 * _64kb + 1] = 0x55;
	std::atomic_signal_fence(std::memory_order_seq_cst);
	// The first byte survives only if the fault changed the protection and did not replace the
	// page with a zeroed one.
	EXPECT_EQ(base[2 * _64kb], 0x44);
	EXPECT_EQ(base[2 * _64kb + 1], 0x55);
	EXPECT_EQ(reserve.committed_blocks.size(), 1u);
	EXPECT_EQ(reserve.GetCommittedPageCount(), 16u);
}

TEST_F(BlockCommitTest, ResizeKeepsTheLastCommittedBlockWhole)
{
	RecordingReserve reserve(L"Resize blocks", _1mb);
	reserve.ChangeBlockSize(_64kb);
	ASSERT_NE(reserve.ReserveDefault(), nullptr);
	reserve.CommitForFault(3 * 16 + 2); // block 3

	// 49 pages would cut block 3 (pages 48-63) short.
	EXPECT_FALSE(reserve.Resize(49 * HostPageSize));
	// Still one page short of the end of block 3. A refused resize leaves the reserve at its full
	// 256 pages.
	EXPECT_FALSE(reserve.Resize(63 * HostPageSize));
	EXPECT_EQ(reserve.GetReserveSizeInPages(), 256u);

	// Four blocks end at page 64, exactly where block 3 does, so no committed page is lost.
	EXPECT_TRUE(reserve.Resize(4 * _64kb));
	EXPECT_EQ(reserve.GetReserveSizeInPages(), 64u);
	EXPECT_EQ(reserve.GetBlockCount(), 4u);
	EXPECT_TRUE(reserve.IsBlockCommitted(3));
	static_cast<u8*>(reserve.GetPtr())[4 * _64kb - 1] = 9;
}

TEST_F(BlockCommitTest, GrowthKeepsTheBlockBits)
{
	RecordingReserve reserve(L"Grow blocks", 128 * _64kb);
	reserve.ChangeBlockSize(_64kb);
	u8* base = static_cast<u8*>(reserve.ReserveDefault(0, 0x80000000));
	ASSERT_NE(base, nullptr);
	// Growing in place needs free addresses right behind the reserve. If something else is mapped
	// there, the test is skipped, as that says nothing about the block bits.
	if (RangeIsMapped(Addr(base) + 128 * _64kb, 2 * _64kb))
		GTEST_SKIP() << "the range behind the reserve is in use";
	// Commits block 127, whose bit is the last one in the first 16 bytes. Growing to 130 blocks
	// needs 32 bytes, so this bit has to be carried over while those of blocks 128 and 129 start
	// clear.
	reserve.CommitForFault(127 * 16);

	ASSERT_TRUE(reserve.Resize(130 * _64kb));
	EXPECT_EQ(reserve.GetBlockCount(), 130u);
	EXPECT_EQ(reserve.GetBlockBitsLength(), 32u);
	EXPECT_TRUE(reserve.IsBlockCommitted(127));
	EXPECT_FALSE(reserve.IsBlockCommitted(128));
	EXPECT_FALSE(reserve.IsBlockCommitted(129));

	base[129 * _64kb] = 1; // a fault in the grown part commits there
	std::atomic_signal_fence(std::memory_order_seq_cst);
	EXPECT_TRUE(reserve.IsBlockCommitted(129));
}
} // namespace
