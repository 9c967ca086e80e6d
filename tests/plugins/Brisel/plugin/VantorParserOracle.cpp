#include "VantorParserOracle.h"

#include <algorithm>
#include <cstddef>

#include "GsRegisterTables.h"
#include "Utilities/Types.h"

// Vantor's path record has the name of Brisel's: its parser lives in a namespace of its own here, so that the two
// records (and their tag decoders) never meet in this program. The handler tables are the one pair both use.
namespace VantorOracle
{
#include "GifParser.h"

struct Rules
{
	static constexpr u32 AdAddressLimit = 100;
	static void OnTagLoops() {}
	static void OnImage(const u32*, u32) {}
};
} // namespace VantorOracle

std::vector<GsRegisterCall> VantorParserCalls(const std::vector<ReplayTransfer>& transfers, u32 piece)
{
	VantorOracle::GifPathState paths[3] = {};
	GsRegisterRecorder::Take();
	for (const ReplayTransfer& t : transfers)
	{
		const u32 total = static_cast<u32>(t.words.size() / 4);
		const u32 step = piece ? piece : total;
		for (u32 at = 0; at < total; at += step)
		{
			const u32* data = t.words.data() + 4 * at;
			u32 count = std::min(step, total - at);
			VantorOracle::GifParser<VantorOracle::Rules>::Run(paths[t.path - 1], data, count, false);
		}
	}
	return GsRegisterRecorder::Take();
}
