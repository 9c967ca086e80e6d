// GS streams the test ROM produces, recorded by the recording GS plug-in in a run of the ROM runner, replayed
// into Brisel's paths: the same register calls whole and in pieces, and the calls Vantor's parser makes.

#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "BriselTestSupport.h"
#include "GsCallRecording.h"
#include "ScratchDir.h"
#include "VantorParserOracle.h"

namespace
{
using Calls = std::vector<GsRegisterCall>;

// Runs the ROM on the machine with the recording GS plug-in and returns every path transfer it made.
std::vector<ReplayTransfer> RecordRom(const std::string& rom)
{
	ScratchDir dir("brisel-replay");
	const std::string file = dir.Path("calls.bin").string();
	const std::string command =
		std::string("'") + TAVRI_ROM_RUN + "' --quiet --rom '" + rom + "' --gs-record '" + file + "' > /dev/null 2>&1";
	const int status = std::system(command.c_str());
	EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
	std::vector<ReplayTransfer> transfers;
	for (const RecordedGsCall& call : ReadGsCallRecording(file))
	{
		if (call.text.rfind("GSgifTransfer", 0) != 0 || call.bytes.empty())
			continue;
		// The host's GSgifTransfer is forwarded to path 2.
		const int path = call.text.rfind("GSgifTransfer3", 0) == 0 ? 3 : 2;
		ReplayTransfer t{path, std::vector<u32>(call.bytes.size() / 4)};
		std::memcpy(t.words.data(), call.bytes.data(), t.words.size() * 4);
		transfers.push_back(std::move(t));
	}
	return transfers;
}

Calls BriselCalls(const std::vector<ReplayTransfer>& transfers, u32 piece)
{
	ResetGsState();
	GsRegisterRecorder::Take();
	for (const ReplayTransfer& t : transfers)
	{
		const u32 total = static_cast<u32>(t.words.size() / 4);
		const u32 step = piece ? piece : total;
		for (u32 at = 0; at < total; at += step)
			GifTransferPath(t.path == 3 ? GifPath_3 : GifPath_2, t.words.data() + 4 * at, std::min(step, total - at));
	}
	return GsRegisterRecorder::Take();
}

class BriselReplayTest : public BriselStateTest, public testing::WithParamInterface<const char*>
{
};

TEST_P(BriselReplayTest, ARecordedStreamGivesOneLogInAnyPiecesAndAgreesWithVantor)
{
	const std::vector<ReplayTransfer> transfers = RecordRom(GetParam());
	ASSERT_FALSE(transfers.empty()) << "the ROM sent nothing to the GS";
	const Calls whole = BriselCalls(transfers, 0);
	ASSERT_FALSE(whole.empty());
	EXPECT_EQ(BriselCalls(transfers, 1), whole) << "one quadword a call";
	EXPECT_EQ(BriselCalls(transfers, 7), whole) << "seven quadwords a call";
	// The two parsers differ only where their rules do (a PACKED tag with PRE and NLOOP 0 writes PRIM in Brisel
	// only), which these streams do not reach.
	EXPECT_EQ(VantorParserCalls(transfers, 0), whole);
	EXPECT_EQ(VantorParserCalls(transfers, 7), whole);
}

INSTANTIATE_TEST_SUITE_P(TestRom, BriselReplayTest,
						 testing::Values(ROM_GS_FRAME, ROM_GS_PICTURE, ROM_GS_PACKED, ROM_GIF_DMA),
						 [](const testing::TestParamInfo<const char*>& info)
						 {
							 const std::string path = info.param;
							 const size_t slash = path.rfind('/');
							 std::string name = path.substr(slash + 1, path.size() - slash - 5);
							 name.erase(std::remove(name.begin(), name.end(), '_'), name.end());
							 return name;
						 });
} // namespace
