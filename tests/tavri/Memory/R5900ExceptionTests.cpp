/*
 * Pins down how EE exceptions describe themselves and how they travel through Rethrow and Clone.
 * Construction copies cpuRegs into the exception, so the tests set the registers first, build the
 * exception, and then check its text, its snapshot or its dynamic type. The fixture restores the
 * global registers after each test.
 */
#include "Memory/R5900Exceptions.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
class R5900ExceptionTest : public ::testing::Test
{
protected:
	void SetUp() override { m_saved = cpuRegs; }
	void TearDown() override { cpuRegs = m_saved; }
	EeRegisters m_saved;
};

TEST_F(R5900ExceptionTest, MessagesNameTheAddressAndTheDirection)
{
	EXPECT_EQ(R5900Exception::TLBMiss(0x1234, false).Message(), L"TLB Miss, addr=0x1234 [load]");
	EXPECT_EQ(R5900Exception::TLBMiss(0x80000000, true).Message(), L"TLB Miss, addr=0x80000000 [store]");
	EXPECT_EQ(R5900Exception::AddressError(0x1001, true).Message(), L"Address error, addr=0x1001 [store]");
	const R5900Exception::AddressError e(0xdead, false);
	EXPECT_EQ(e.Address, 0xdeadu);
	EXPECT_FALSE(e.OnWrite);
}

TEST_F(R5900ExceptionTest, TheSnapshotKeepsThePcWhileTheTextShowsTheLiveOne)
{
	cpuRegs.pc = 0x00100008;
	cpuRegs.branch = 1;
	cpuRegs.gpr[4].UL[0] = 0x44;
	const R5900Exception::TLBMiss miss(0x30000000, false);
	// The live registers change after construction, so the snapshot and the current state can be
	// told apart below.
	cpuRegs.pc = 0x00200000;
	cpuRegs.branch = 0;
	cpuRegs.gpr[4].UL[0] = 0;

	EXPECT_EQ(miss.GetPc(), 0x00100008u);
	EXPECT_TRUE(miss.IsDelaySlot());
	EXPECT_EQ(miss.cpuState.gpr[4].UL[0], 0x44u);
	EXPECT_EQ(sizeof(miss.cpuState), 984u);
	EXPECT_EQ(miss.FormatMessage(), L"(EE pc:00200000) TLB Miss, addr=0x30000000 [load]");
}

TEST_F(R5900ExceptionTest, ARethrownAddressErrorArrivesAsItsBaseKind)
{
	cpuRegs.pc = 0x1000;
	const R5900Exception::AddressError original(0x1003, true);
	bool caughtAsAddressError = false;
	bool caughtAsBase = false;
	// The derived handler must stand first: with the base handler in front, an AddressError would
	// land there too and the test could not tell the two kinds apart.
	try
	{
		original.Rethrow();
	}
	catch (const R5900Exception::AddressError&)
	{
		caughtAsAddressError = true;
	}
	catch (const R5900Exception::BaseAddressError& e)
	{
		caughtAsBase = true;
		EXPECT_EQ(e.Message(), L"Address error, addr=0x1003 [store]");
		EXPECT_EQ(e.Address, 0x1003u);
		EXPECT_TRUE(e.OnWrite);
		EXPECT_EQ(e.GetPc(), 0x1000u);
	}
	EXPECT_FALSE(caughtAsAddressError);
	EXPECT_TRUE(caughtAsBase);

	// Clone hands over a new object, which the unique_ptr deletes; typeid on the dereferenced
	// pointer gives its dynamic type.
	std::unique_ptr<Exception::Ps2Generic> clone(original.Clone());
	EXPECT_EQ(typeid(*clone), typeid(R5900Exception::BaseAddressError));
	EXPECT_EQ(clone->Message(), original.Message());
}

TEST_F(R5900ExceptionTest, ATlbMissKeepsItsKindThroughRethrowAndClone)
{
	const R5900Exception::TLBMiss miss(0x40, false);
	EXPECT_THROW(miss.Rethrow(), R5900Exception::TLBMiss);
	std::unique_ptr<Exception::Ps2Generic> clone(miss.Clone());
	EXPECT_EQ(typeid(*clone), typeid(R5900Exception::TLBMiss));
	// Every kind is caught as the common root.
	EXPECT_THROW(clone->Rethrow(), BaseR5900Exception);
}
} // namespace
