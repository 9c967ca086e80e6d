// The OpenGL device, headless: the order of its creation, the objects it makes and their contents, how it
// reacts to drivers that lack what it needs, its error reports, its font, and the end of the program when no
// device can be made at all.

#include <algorithm>
#include <atomic>
#include <cstring>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "GlRecorder.h"
#include "GlTestSupport.h"
#include "GsMemoryLayout.h"
#include "GsState.h"
#include "OnScreenFont.h"
#include "PluginConfig.h"
#include "VantorDevice.h"
#include "VantorLog.h"
#include "VantorPlugin.h"
#include "VantorShaders.h"
#include "Wgl/GsOutputSurface.h"

namespace
{
// A driver that has lost part of itself: extensions taken out of what it reports (through the one-string
// form, with glGetStringi gone), texture formats it refuses, entry points it lacks.
struct FakeDriver
{
	// The driver's own entry points, copied by Apply before it replaces any. The fakes forward to
	// this copy, so a table that already held them would make them call themselves without end.
	// The state here is static because the table holds plain function pointers, which cannot carry
	// an object.
	static inline GlFunctionTable real;
	// Names left out by GetString. They take effect only when Apply is called with
	// oneStringExtensions set, since otherwise the driver's own extension queries stay in place.
	static inline std::set<std::string> removed;
	static inline std::set<GLint> refusedFormats;
	// Owns the characters GetString hands out for GL_EXTENSIONS. The next such query rebuilds the
	// string, so a pointer from an earlier one must not be kept.
	static inline std::string extensionText;
	static inline GLenum pendingError = GL_NO_ERROR;

	// Clears what a test asked for but leaves `real`, which Apply sets again. It has to run before
	// a test fills `removed` or `refusedFormats`, or it would wipe them.
	static void Reset()
	{
		removed.clear();
		refusedFormats.clear();
		extensionText.clear();
		pendingError = GL_NO_ERROR;
	}

	static const GLubyte* GetString(GLenum name)
	{
		if (name != GL_EXTENSIONS)
			return real.GetString(name);
		// The names of the real driver, runs of blanks between them and around them.
		GLint count = 0;
		// Count and names come from the saved table, because Apply has set the visible
		// glGetStringi entry to null by the time this runs.
		real.GetIntegerv(GL_NUM_EXTENSIONS, &count);
		extensionText = "  ";
		for (GLint i = 0; i < count; ++i)
		{
			const std::string extension = reinterpret_cast<const char*>(real.GetStringi(GL_EXTENSIONS, i));
			// An even index is followed by one blank and an odd one by three, so a reader that
			// took each single blank as a separator would get empty names.
			if (!removed.count(extension))
				extensionText += extension + (i % 2 ? "   " : " ");
		}
		return reinterpret_cast<const GLubyte*>(extensionText.c_str());
	}

	static void TexImage2D(GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height,
						   GLint border, GLenum format, GLenum type, const void* pixels)
	{
		// A refused format never reaches the real driver: the texture gets no storage, and the
		// next GetError reports GL_INVALID_ENUM, as for a real refusal.
		if (refusedFormats.count(internalformat))
		{
			pendingError = GL_INVALID_ENUM;
			return;
		}
		real.TexImage2D(target, level, internalformat, width, height, border, format, type, pixels);
	}

	static GLenum GetError()
	{
		// The faked error is handed out first and only once. An error waiting in the real driver
		// stays there for the following call.
		const GLenum error = pendingError;
		pendingError = GL_NO_ERROR;
		return error != GL_NO_ERROR ? error : real.GetError();
	}

	// The fake over a driver table: the extensions without glGetStringi, and the texture formats.
	static void Apply(GlFunctionTable& driver, bool oneStringExtensions)
	{
		// The copy must come before the assignments below, or `real` would hold the fakes
		// themselves.
		real = driver;
		if (oneStringExtensions)
		{
			// A null glGetStringi is what sends device creation to the single extension string,
			// where `removed` can act.
			driver.GetStringi = nullptr;
			driver.GetString = &GetString;
		}
		driver.TexImage2D = &TexImage2D;
		driver.GetError = &GetError;
	}
};

// Splits at newlines. A newline at the very end adds no empty entry, while empty lines in between
// are kept.
std::vector<std::string> Lines(const std::string& text)
{
	std::vector<std::string> lines;
	std::istringstream in(text);
	for (std::string line; std::getline(in, line);)
		lines.push_back(line);
	return lines;
}

// Compares whole lines, so the caller must give the log prefix too; a part of a line does not
// match.
bool HasLine(const std::string& log, const std::string& line)
{
	const std::vector<std::string> lines = Lines(log);
	return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class VantorDeviceTest : public HeadlessDeviceTest
{
protected:
	// GoogleTest runs the constructor before SetUp, so the device is already deferred there and
	// each test can set `fake` and `config` before it calls MakeDevice itself. The reset is needed
	// because FakeDriver's static state outlives a test.
	VantorDeviceTest()
	{
		deferDevice = true;
		FakeDriver::Reset();
	}
};

TEST_F(VantorDeviceTest, CreationRunsItsStepsInOrder)
{
	ASSERT_TRUE(MakeDevice()) << creationLog;
	std::string missing;
	// GL_DEPTH_TEST 2929, GL_LIGHTING 2896, GL_STENCIL_TEST 2960, GL_SCISSOR_TEST 3089, GL_CULL_FACE 2884.
	EXPECT_TRUE(ContainsInOrder(recorder->calls,
								{
									"glGetStringi",                       // the extension set
									"glGetIntegerv",                      // the texture sizes
									"glClear(17664)",                     // colour, depth and stencil
									"glGenFramebuffersEXT",               // the render framebuffer
									"glBindFramebufferEXT",               //
									"glDrawBuffers",                      // its first colour attachment
									"glPixelStorei(3317, 1)",             // the font
									"glGenLists(128)",                    //
									"glBitmap",                           //
									"glPointSize(1)",                     // anti-aliasing off
									"glStencilFunc(519, 0, 0)",           // the fixed state
									"glBlendFuncSeparateEXT(1, 1, 1, 1)", //
									"glViewport(0, 0, 640, 480)",         //
									"glShadeModel(7425)",                 //
									"glClearColor(0, 0, 0, 0)",           //
									"glClearDepth(1)",                    //
									"glEnable(2929)",                     //
									"glDepthFunc(515)",                   //
									"glDisable(2896)",                    //
									"glHint(3152, 4354)",                 //
									"glGenBuffers",                       // the stream buffers
									"glBufferData",                       //
									"glTexImage2D",                       // block data
									"glTexImage2D",                       // bilinear block data
									"glPrioritizeTextures",               //
									"glBufferData",                       // the quad
									"glEnableClientState(32884)",         // vertex, texture, secondary colour, colour
									"glEnableClientState(32888)",         //
									"glEnableClientState(33886)",         //
									"glEnableClientState(32886)",         //
									"glTexImage2D",                       // 16 to 32
									"glTexImage3D",                       // 32 to 16
									"glDisable(2960)",                    // the closing state
									"glEnable(3089)",                     //
									"glBlendColor(0, 0, 0, 0.5)",         //
									"glDisable(2884)",                    //
									"glPointSize(1)",                     //
									"glPolygonOffset(0, 1)",              //
									"glGetError",                         // the final check
								},
								&missing))
		<< missing;
	// The list above allows other calls in between, so this separately makes sure that no recorded
	// GL call follows the final error check.
	EXPECT_EQ(recorder->calls.back().name, "glGetError");
	EXPECT_EQ(recorder->CallsOf("glGenBuffers")[0].Int(0), 512);
	EXPECT_EQ(recorder->CallsOf("glBufferData")[0].Int(1), 7168);
	// Index 512 is the 513th upload: the 512 stream buffers are filled first, then the quad's.
	EXPECT_EQ(recorder->CallsOf("glBufferData")[512].Int(1), 112);
	EXPECT_EQ(OutputWindow.backBufferWidth, 640);
	EXPECT_EQ(OutputWindow.backBufferHeight, 480);
	EXPECT_TRUE(HasLine(creationLog, "Vantor-RX:  Use GL_RGBA32F for blockdata.")) << creationLog;
	EXPECT_TRUE(HasLine(creationLog, "Vantor-RX:  Fill bilinear blocks OK.!")) << creationLog;
	EXPECT_EQ(DeviceLimits.memoryTextureWidth, 1024);
	EXPECT_EQ(MemoryTextureWidth, 1024);
}

TEST_F(VantorDeviceTest, ConversionTexturesHoldEveryColour)
{
	ASSERT_TRUE(MakeDevice()) << creationLog;
	std::vector<u8> texels(256 * 256 * 4);
	gl.BindTexture(GL_TEXTURE_2D, Device.conv16to32Texture);
	gl.GetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
	// A sample worked by hand before the full loop: 0x801F has the top bit and the five lowest
	// bits set, so the third byte is 31 << 3 = 248 and alpha is 255.
	const u8* sample = &texels[0x801F * 4];
	EXPECT_EQ(std::vector<u8>(sample, sample + 4), (std::vector<u8>{0, 0, 248, 255}));
	for (u32 v = 0; v < 0x10000; ++v)
	{
		const u8* t = &texels[v * 4];
		// Bits 10 to 14, 5 to 9 and 0 to 4 become the first three bytes. The shift leaves the low
		// three bits zero, so the largest value is 248 and not 255. Alpha is all or nothing, from
		// bit 15.
		const u8 want[4] = {static_cast<u8>(((v >> 10) & 31) << 3), static_cast<u8>(((v >> 5) & 31) << 3),
							static_cast<u8>((v & 31) << 3), static_cast<u8>(v & 0x8000 ? 255 : 0)};
		ASSERT_EQ(std::memcmp(t, want, 4), 0) << v;
	}

	std::vector<u8> cube(32 * 32 * 32 * 4);
	gl.BindTexture(GL_TEXTURE_3D, Device.conv32to16Texture);
	gl.GetTexImage(GL_TEXTURE_3D, 0, GL_RGBA, GL_UNSIGNED_BYTE, cube.data());
	for (u32 z = 0; z < 32; ++z)
		for (u32 y = 0; y < 32; ++y)
			for (u32 x = 0; x < 32; ++x)
			{
				// The three coordinates are the five-bit fields of a 15-bit colour, x lowest. For
				// x 1, y 2, z 3 this is 0xC41, stored as high byte 0x0C in the second channel and
				// low byte 0x41 in the third; the top bit is never set.
				const u32 v = x | y << 5 | z << 10;
				const u8* t = &cube[((z * 32 + y) * 32 + x) * 4];
				const u8 want[4] = {0, static_cast<u8>(v >> 8), static_cast<u8>(v & 255), 0};
				ASSERT_EQ(std::memcmp(t, want, 4), 0) << x << "," << y << "," << z;
			}
}

TEST_F(VantorDeviceTest, BlockTexturesEqualTheLayoutTables)
{
	ASSERT_TRUE(MakeDevice()) << creationLog;
	std::vector<u8> blocks, bilinear;
	// With true the tables come as floats, the form the textures are read back in, so both can be
	// compared byte for byte.
	InitBlockTables(blocks, bilinear, true);

	std::vector<float> alpha(128 * 512);
	gl.BindTexture(GL_TEXTURE_2D, Device.blockTexture);
	gl.GetTexImage(GL_TEXTURE_2D, 0, GL_ALPHA, GL_FLOAT, alpha.data());
	// Checked with ASSERT because the memcmp below takes its length from `blocks` and would
	// otherwise read past the end of `alpha`.
	ASSERT_EQ(blocks.size(), alpha.size() * sizeof(float));
	EXPECT_EQ(std::memcmp(alpha.data(), blocks.data(), blocks.size()), 0);

	std::vector<float> rgba(128 * 512 * 4);
	gl.BindTexture(GL_TEXTURE_2D, Device.bilinearBlockTexture);
	gl.GetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, rgba.data());
	ASSERT_EQ(bilinear.size(), rgba.size() * sizeof(float));
	EXPECT_EQ(std::memcmp(rgba.data(), bilinear.data(), bilinear.size()), 0);
}

TEST_F(VantorDeviceTest, DriverWithoutFloatTexturesGetsSixteenBitBlocks)
{
	// The extensions are left as the driver reports them and only the formats are refused, so
	// creation has to notice the failure from the GL error and not from a missing extension.
	fake = [](GlFunctionTable& driver) { FakeDriver::Apply(driver, false); };
	FakeDriver::refusedFormats = {GL_RGBA32F_ARB, GL_ALPHA32F_ARB};
	// Set on beforehand so that the 0 expected after creation shows that the fallback itself
	// switched it off.
	config.bilinear = 1;
	ASSERT_TRUE(MakeDevice()) << creationLog;

	const std::vector<std::string> lines = Lines(creationLog);
	for (const char* absent : {"Use GL_RGBA32F for blockdata.", "Use ATI_texture_float for blockdata.",
							   "Use ARB_texture_float for blockdata.", "Vantor ERROR: could not fill blocks",
							   "Fill bilinear blocks OK.!", "Fill bilinear blocks failed."})
		EXPECT_FALSE(HasLine(creationLog, std::string("Vantor-RX:  ") + absent)) << absent;
	EXPECT_TRUE(HasLine(creationLog, "Vantor-RX:  Using non-bilinear fill, quallity is outdated!")) << creationLog;
	EXPECT_EQ(config.bilinear, 0);
	EXPECT_EQ(Device.bilinearBlockTexture, 0u);
	// A 16-bit normalised texel reads as its value over 65535, so this factor turns it into value
	// / 1024: a stored 512 becomes 0.5.
	EXPECT_EQ(DeviceLimits.blockDataScale, 65535.0f / 1024.0f);

	// Three refused float attempts, then the 16-bit one.
	std::vector<long long> formats;
	// Arguments 2, 3 and 4 are the internal format, width and height; the size picks out the block
	// textures from the 256 by 256 conversion texture. Refused attempts are in the list too, since
	// the recorder notes a call whether or not the fake passes it on.
	for (const GlCall& call : recorder->CallsOf("glTexImage2D"))
		if (call.Int(3) == 128 && call.Int(4) == 512)
			formats.push_back(call.Int(2));
	// GL_ALPHA32F_ARB stands here twice because the ATI and ARB names for this format share one
	// enum value.
	EXPECT_EQ(formats, (std::vector<long long>{GL_RGBA32F_ARB, GL_ALPHA32F_ARB, GL_ALPHA32F_ARB, GL_ALPHA16}));

	std::vector<u8> blocks, bilinear;
	InitBlockTables(blocks, bilinear, false);
	std::vector<u16> texels(128 * 512);
	gl.BindTexture(GL_TEXTURE_2D, Device.blockTexture);
	gl.GetTexImage(GL_TEXTURE_2D, 0, GL_ALPHA, GL_UNSIGNED_SHORT, texels.data());
	EXPECT_EQ(std::memcmp(texels.data(), blocks.data(), blocks.size()), 0);
}

TEST_F(VantorDeviceTest, ExtensionsFromOneStringEqualThoseByIndex)
{
	ASSERT_TRUE(MakeDevice()) << creationLog;
	// A copy, since DestroyDevice empties GlExtensions.
	const std::set<std::string> byIndex = GlExtensions;
	// Keeps the comparison below from passing on two empty or nearly empty sets.
	ASSERT_GT(byIndex.size(), 50u);
	// The device goes before the recorder, because the deletions still pass through it.
	DestroyDevice();
	recorder.reset();

	fake = [](GlFunctionTable& driver) { FakeDriver::Apply(driver, true); };
	ASSERT_TRUE(MakeDevice()) << creationLog;
	// Nothing is in `removed` here, so the sets can differ only through the way the
	// blank-separated string is taken apart.
	EXPECT_EQ(GlExtensions, byIndex);
	EXPECT_TRUE(
		HasLine(creationLog, "Vantor-RX:  glGetStringi opengl 3 interface not supported, fallback to opengl 2"));
}

TEST_F(VantorDeviceTest, MissingSupportIsReported)
{
	struct Case
	{
		const char* name;
		std::set<std::string> removed;
		bool created;
		std::vector<std::string> logged;    // lines in this order
		std::vector<std::string> notLogged; // lines that must not appear
	};
	const std::string warn = "Vantor-RX:  *********";
	// Missing framebuffer objects, vertex programs or fragment programs make creation fail;
	// missing draw buffers or separate blending only cost a warning. The lines that must not
	// appear show where creation stopped: without vertex programs, for example, the fragment
	// program check is not reached.
	const Case cases[] = {
		{"framebuffer objects and secondary colour",
		 {"GL_EXT_framebuffer_object", "GL_EXT_secondary_color"},
		 false,
		 {"Vantor: ERROR: Need GL_EXT_framebuffer_object for multiple render targets",
		  "Vantor: OGL WARNING: Need GL_EXT_secondary_color"},
		 {"Vantor-RX:  Using multitexturing."}},
		{"vertex programs",
		 {"GL_ARB_vertex_shader"},
		 false,
		 {"Vantor-RX:  arbvp1 not supported."},
		 {"Vantor-RX:  arbfp1 not supported.", "Vantor-RX:  Using multitexturing."}},
		{"fragment programs", {"GL_ARB_fragment_shader"}, false, {"Vantor-RX:  arbfp1 not supported."}, {}},
		{"draw buffers",
		 {"GL_ARB_draw_buffers", "GL_ATI_draw_buffers"},
		 true,
		 {"Vantor: OGL WARNING: multiple render targets not supported, some effects might look bad"},
		 {}},
		{"separate blending",
		 {"GL_EXT_blend_equation_separate", "GL_EXT_blend_func_separate"},
		 true,
		 {"Vantor: OGL WARNING: Need GL_EXT_blend_equation_separate",
		  "Vantor: OGL WARNING: Need GL_EXT_blend_func_separate"},
		 {}},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		// Reset comes first, as it would clear the extensions chosen on the next line.
		FakeDriver::Reset();
		FakeDriver::removed = c.removed;
		fake = [](GlFunctionTable& driver) { FakeDriver::Apply(driver, true); };
		// Set again for each case because creation without draw buffers turns it to 0.
		config.mrtDepth = 1;
		EXPECT_EQ(MakeDevice(), c.created) << creationLog;
		const std::vector<std::string> lines = Lines(creationLog);
		// The search for each expected line starts just after the previous match, which checks the
		// order. When a line is missing, the position stays put, so the remaining ones are still
		// looked for.
		size_t at = 0;
		for (const std::string& line : c.logged)
		{
			const auto found = std::find(lines.begin() + static_cast<long>(at), lines.end(), line);
			EXPECT_NE(found, lines.end()) << line << "\n" << creationLog;
			at = found == lines.end() ? at : static_cast<size_t>(found - lines.begin()) + 1;
		}
		for (const std::string& line : c.notLogged)
			EXPECT_FALSE(HasLine(creationLog, line)) << line;
		if (c.removed.count("GL_ARB_draw_buffers"))
		{
			EXPECT_EQ(config.mrtDepth, 0);
			EXPECT_EQ(DrawBuffersFn, nullptr);
		}
		// Runs after failed creations as well, so it must cope with a device that is only partly
		// built.
		DestroyDevice();
		recorder.reset();
	}
}

TEST_F(VantorDeviceTest, MissingFramebufferEntryPointIsOnlyLogged)
{
	// Changes the table directly instead of using FakeDriver, so the extension is still reported
	// and only its entry point is absent. Creation is expected to succeed in spite of the word
	// "exiting" in the log line.
	fake = [](GlFunctionTable& driver) { driver.GenerateMipmapEXT = nullptr; };
	EXPECT_TRUE(MakeDevice()) << creationLog;
	EXPECT_TRUE(HasLine(creationLog, "Vantor-RX:  Failed to find glGenerateMipmapEXT, exiting.")) << creationLog;
	EXPECT_FALSE(HasLine(creationLog, "Vantor-RX:  Failed to find glGenFramebuffersEXT, exiting."));
}

TEST_F(VantorDeviceTest, GlErrorsAreReportedWithTheFramebufferStatus)
{
	ASSERT_TRUE(MakeDevice()) << creationLog;
	// The render framebuffer is bound and has nothing attached yet.
	gl.Enable(0xFFFF);
	testing::internal::CaptureStdout();
	// The report contains the line on which the macro stands, so GL_REPORT_ERRORS must stay on the
	// line directly after this one; even a comment between them breaks the test.
	const int line = __LINE__ + 1;
	const GLenum code = GL_REPORT_ERRORS();
	const std::string out = testing::internal::GetCapturedStdout();
	EXPECT_EQ(code, static_cast<GLenum>(GL_INVALID_ENUM));
	// The path is expected with its last directory only, and the second line is the status of the
	// bound framebuffer, which has no attachments.
	EXPECT_EQ(out, "Vantor-RX:  Vantor/VantorDeviceTests.cpp:" + std::to_string(line) +
					   ": gl error GL_INVALID_ENUM(0x500)\n"
					   "Vantor-RX:  Error! has no images/buffers attached!\n");
	// No error: no report.
	testing::internal::CaptureStdout();
	// The first report has already fetched the error, so this one finds nothing and prints
	// nothing.
	EXPECT_EQ(GL_REPORT_ERRORS(), static_cast<GLenum>(GL_NO_ERROR));
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(VantorDeviceTest, DestroyingTheDeviceDeletesEveryObjectItMade)
{
	ASSERT_TRUE(MakeDevice()) << creationLog;
	// The 512 stream buffers and the quad.
	EXPECT_EQ(recorder->live["buffer"].size(), 513u);
	EXPECT_EQ(recorder->live["list"].size(), 128u);
	EXPECT_EQ(recorder->live["framebuffer"].size(), 1u);
	// The block, bilinear block, 16 to 32 and 32 to 16 textures. A driver that falls back to
	// 16-bit blocks would have no bilinear one.
	EXPECT_EQ(recorder->live["texture"].size(), 4u);
	DestroyDevice();
	EXPECT_EQ(recorder->LiveObjects(), 0u);
	EXPECT_EQ(Device.fontHandle, nullptr);
	EXPECT_TRUE(GlExtensions.empty());
	for (const DrawContext& ctx : contexts)
	{
		EXPECT_EQ(ctx.vertexBuffer, nullptr);
		EXPECT_EQ(ctx.vertexCapacity, 0);
	}
}

TEST_F(VantorDeviceTest, ViewportIsNeverBelowSixteen)
{
	// Asks for less than the minimum in both directions; the stored size and the first glViewport
	// must both show 16.
	ASSERT_TRUE(MakeDevice(10, 10)) << creationLog;
	EXPECT_EQ(OutputWindow.backBufferWidth, 16);
	EXPECT_EQ(OutputWindow.backBufferHeight, 16);
	EXPECT_FALSE(recorder->CallsOf("glViewport").empty());
	EXPECT_EQ(recorder->CallsOf("glViewport")[0].Text(), "glViewport(0, 0, 16, 16)");
}

// ---------------------------------------------------------------------------------------------------------
// Font

class VantorFontTest : public HeadlessDeviceTest
{
protected:
	// Draws the text in white on black into a framebuffer of its own with the raster position at (col, row)
	// from the top left, and returns the picture's red channel, one byte a pixel, top row first.
	std::vector<u8> Draw(const char* text, s32 col, s32 row, s32 width = 64, s32 height = 32)
	{
		ScratchFramebuffer target(width, height);
		// Device creation leaves the depth and scissor tests on, and either could cut away part of
		// the text.
		gl.Disable(GL_DEPTH_TEST);
		gl.Disable(GL_SCISSOR_TEST);
		gl.ClearColor(0, 0, 0, 1);
		gl.Clear(GL_COLOR_BUFFER_BIT);
		gl.Color4ub(255, 255, 255, 255);
		// Raster positions go through an active vertex program: the text is drawn with the programs off.
		DisableProfiles();
		// Turns pixels from the top left into GL's -1 to 1 range with y upwards. In a 64 by 32
		// target, column 4 gives -0.875 and row 20 gives -0.25.
		DrawString(text, 2.0 * col / width - 1.0, 1.0 - 2.0 * row / height, 0.0);
		const std::vector<u8> rgba = ReadRgba(0, 0, width, height);
		std::vector<u8> red(static_cast<size_t>(width) * height);
		// The read-back has its bottom row first, so the rows are turned over here; of the four
		// bytes a pixel, only the first is kept.
		for (s32 y = 0; y < height; ++y)
			for (s32 x = 0; x < width; ++x)
				red[static_cast<size_t>(y) * width + x] = rgba[(static_cast<size_t>(height - 1 - y) * width + x) * 4];
		return red;
	}

	// The same picture made from the glyph table: glyph rows bottom first, the bottom row 2 rows below the
	// raster position, advancing 10 pixels a character, nothing for characters outside 32..126.
	static std::vector<u8> Expected(const char* text, s32 col, s32 row, s32 width = 64, s32 height = 32)
	{
		std::vector<u8> red(static_cast<size_t>(width) * height, 0);
		s32 x0 = col;
		for (const char* p = text; *p; ++p)
		{
			// The cast makes codes from 128 up compare as large numbers where char is signed, so
			// they fall under the upper limit instead of turning negative.
			const u8 c = static_cast<u8>(*p);
			// Skips the advance at the end of the loop too, so such a character leaves no gap.
			if (c < 32 || c > 126)
				continue;
			for (u32 r = 0; r < FontGlyphHeight; ++r)
				for (u32 b = 0; b < 8; ++b)
					if (FontGlyphs[c - 32][r] & (0x80 >> b))
					{
						const s32 x = x0 + static_cast<s32>(b);
						// Rows grow downwards here: the raster position lies on the lower edge of pixel row
						// `row` - 1, and bitmap row 2 (the origin) is the row just above it.
						const s32 y = row + 1 - static_cast<s32>(r);
						// With `row` 20, glyph rows 0, 1 and 2 land on picture rows 21, 20 and 19.
						// What falls outside the picture is dropped, which also keeps the index
						// within `red`.
						if (x >= 0 && x < width && y >= 0 && y < height)
							red[static_cast<size_t>(y) * width + x] = 255;
					}
			x0 += 10;
		}
		return red;
	}
};

TEST_F(VantorFontTest, TextEqualsTheGlyphBits)
{
	const std::vector<u8> drawn = Draw("Ag", 4, 20);
	EXPECT_EQ(drawn, Expected("Ag", 4, 20));
	// The g's descender fills the two rows below the raster position (rows 20 and 21 from the top); nothing lies
	// further down.
	bool below = false;
	// Starts with `below` false and needs just one lit pixel in row 21, but every pixel of row 22
	// must be dark.
	for (s32 x = 0; x < 64; ++x)
	{
		below |= drawn[21 * 64 + x] != 0;
		EXPECT_EQ(drawn[22 * 64 + x], 0) << x;
	}
	EXPECT_TRUE(below);
	std::vector<u8> rgba;
	for (u8 v : drawn)
		rgba.insert(rgba.end(), {v, v, v, 255});
	SaveScreenshot("vantor-font-Ag.png", 64, 32, rgba, false);
}

TEST_F(VantorFontTest, CharactersOutsideTheTableDrawAndAdvanceNothing)
{
	// 0x1F and 0x7F lie just outside the two ends of the table, 32 and 126. The g ends the last
	// hex escape because it is no hex digit; a letter from a to f there would become part of it.
	EXPECT_EQ(Draw("A\x01\x7F\x1Fg", 4, 20), Draw("Ag", 4, 20));
	// One character further right when the first is a blank: each advances 10 pixels.
	EXPECT_EQ(Draw(" g", 4, 20), Expected("g", 14, 20));
}

// ---------------------------------------------------------------------------------------------------------
// Re-creation that cannot succeed

TEST_F(VantorDeviceTest, RecreationFailingTwiceEndsTheProgramWithStatusOne)
{
	// In this style GoogleTest starts the test program anew for the child process, so the child
	// does not inherit a half-copied state of threads and GL from the parent.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	// The block runs in the child only. Status 3 means that the first device could not be made and
	// 4 that RecreateDevice returned; both fail the test, which needs status 1 and the message on
	// stderr. std::_Exit leaves at once, without destructors or exit handlers.
	EXPECT_EXIT(
		{
			ShowMessageBoxText = &DefaultMessageBoxText;
			if (!MakeDevice())
				std::_Exit(3);
			// From now on no context offers framebuffer objects.
			recorder.reset();
			FakeDriver::removed = {"GL_EXT_framebuffer_object"};
			fake = [](GlFunctionTable& driver) { FakeDriver::Apply(driver, true); };
			recorder = std::make_unique<GlRecorder>(fake);
			RecreateDevice(800, 600);
			std::_Exit(4);
		},
		testing::ExitedWithCode(1), "Failed to create device, exiting...");
}

// ---------------------------------------------------------------------------------------------------------
// The GUI-thread mailbox

TEST(VantorMailboxTest, RequestsFromAnotherThreadRunOnTheWorkerOnceAndInOrder)
{
	constexpr int Count = 2000;
	// Needs no lock as long as the requests run on this thread, which is what the test expects;
	// `foreignThread` is atomic because a stray request would set it from the other one.
	std::vector<int> order;
	std::atomic<bool> foreignThread{false};
	const std::thread::id worker = std::this_thread::get_id();
	std::atomic<bool> done{false};
	// Each request holds its own copy of `i` but refers to the locals of the test, so all of them
	// must have run before the test returns.
	std::thread gui(
		[&]
		{
			for (int i = 0; i < Count; ++i)
				PostToGsWorker(
					[&, i]
					{
						order.push_back(i);
						if (std::this_thread::get_id() != worker)
							foreignThread = true;
					});
			done = true;
		});
	// Pumping while the other thread is still posting makes the two sides meet, instead of
	// emptying a queue that is already complete.
	while (!done)
		PumpWindowMessages();
	gui.join();
	// Requests may have been posted after the last pump in the loop and before `done` was seen, so
	// the queue is emptied once more after the join.
	PumpWindowMessages();
	EXPECT_FALSE(foreignThread);
	// A lost or repeated request shows up as a wrong count, and ASSERT keeps the loop below from
	// reading past the end.
	ASSERT_EQ(order.size(), static_cast<size_t>(Count));
	for (int i = 0; i < Count; ++i)
		ASSERT_EQ(order[i], i);
}
} // namespace
