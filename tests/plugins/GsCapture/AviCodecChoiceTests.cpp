// The codec choice of a new capture when a compressor is configured: the configured name answers without asking;
// an unknown name or none leaves the choice to the user, who cannot be asked here (no GUI runs), so FFV1.

#include <gtest/gtest.h>

#include <optional>

#include "AviCodecDialog.h"

TEST(AviCodecChoice, AConfiguredCompressorAnswersWithoutAsking)
{
	const struct
	{
		const char* name; // nullptr: nothing configured
		u32 code;
		std::optional<AviCodec> chosen;
	} cases[] = {
		{nullptr, 0, AviCodec::Ffv1},
		{"", 0, AviCodec::Ffv1},
		{"DIB", AviCompressorUncompressed, AviCodec::Uncompressed},
		// The old system compressors have no encoder here: the stream of the capture cannot be made.
		{"CVID", AviCompressorSystem, std::nullopt},
		{"IV32", AviCompressorSystem, std::nullopt},
		{"MSVC", AviCompressorSystem, std::nullopt},
		{"IV50", AviCompressorSystem, std::nullopt},
		// Names are compared exactly; anything else asks the user.
		{"dib", 0, AviCodec::Ffv1},
		{"DIB ", 0, AviCodec::Ffv1},
		{"MJPG", 0, AviCodec::Ffv1},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.name ? c.name : "(none)");
		EXPECT_EQ(AviCompressorCode(c.name), c.code);
		EXPECT_EQ(ChooseAviCodec(c.name), c.chosen);
	}
}
