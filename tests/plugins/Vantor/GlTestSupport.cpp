/*
 * Sets up and tears down a headless device around each test, and offers a scratch render target, a
 * read-back and a PNG writer that work on pixels from the current context. Two namespace-scope
 * initialisers run before main: one keeps Mesa's software driver loaded, the other registers the
 * settings folder with gtest. MakeDevice creates the recorder before the device, so that the table
 * load during creation is already hooked.
 */
#include "GlTestSupport.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <png.h>

#include "PluginConfig.h"
#include "VantorDevice.h"
#include "VantorPlugin.h"
#include "Wgl/GsOutputSurface.h"

namespace
{
// Mesa unloads its software driver when the last X display that used it closes. Whatever the
// driver's libraries keep allocated then shows up at exit in an unknown module, which no leak
// suppression can name. Holding the driver open for the whole test program keeps those frames
// named, so the suppressions for Mesa's own allocations apply.
const bool driverHeldOpen = []
{
	std::string directories = "/usr/lib/i386-linux-gnu/dri:/usr/lib32/dri:/usr/lib/dri";
	// The user's own directories are searched first, since Mesa also lets this variable override
	// its default path.
	if (const char* own = std::getenv("LIBGL_DRIVERS_PATH"))
		directories = std::string(own) + ":" + directories;
	size_t start = 0;
	// Walks the colon-separated list: "a:b" gives "a" from start 0 and "b" from start 2, then
	// start becomes 4, past the size of 3, and the loop ends.
	while (start <= directories.size())
	{
		size_t end = directories.find(':', start);
		if (end == std::string::npos)
			end = directories.size();
		const std::string path = directories.substr(start, end - start) + "/swrast_dri.so";
		// The handle is dropped on purpose: it is never closed, and RTLD_NODELETE keeps the
		// library mapped.
		if (dlopen(path.c_str(), RTLD_LAZY | RTLD_NODELETE))
			return true;
		start = end + 1;
	}
	return false;
}();

// Settings files go to a folder of this test program's own: ctest runs many of them at once, and GSopen writes
// the settings file when it finds none.
class SettingsFolderEnvironment : public testing::Environment
{
public:
	void SetUp() override
	{
		m_folder = std::filesystem::temp_directory_path() / ("vantor-tests-" + std::to_string(getpid()));
		SettingsFolder = wxString::FromUTF8((m_folder / "inis").string());
	}
	void TearDown() override
	{
		// With an error code `remove_all` does not throw on a filesystem error, and a folder that
		// was never created is no error.
		std::error_code ignored;
		std::filesystem::remove_all(m_folder, ignored);
	}

private:
	std::filesystem::path m_folder;
};
// gtest takes ownership of the environment and deletes it.
[[maybe_unused]] testing::Environment* const settingsFolder =
	testing::AddGlobalTestEnvironment(new SettingsFolderEnvironment);
} // namespace

void HeadlessDeviceTest::SetUp()
{
	MakeOutputSurface = &MakeEglOutputSurface;
	config.SetDefaults();
	ResetRegisterState();
	if (!deferDevice)
	{
		ASSERT_TRUE(MakeDevice()) << creationLog;
	}
}

void HeadlessDeviceTest::TearDown()
{
	// The device goes while the recorder still exists, so its GL deletes pass through the hooks
	// and come off `live`.
	DestroyDevice();
	DestroyOutputWindow();
	recorder.reset();
	MakeOutputSurface = &DefaultOutputSurface;
	DeviceNumbersOverride = 0;
	config.SetDefaults();
}

bool HeadlessDeviceTest::MakeDevice(s32 width, s32 height)
{
	// `fake` is copied here, so changing it later has no effect on this recorder. A second
	// MakeDevice in the same test keeps the recorder and adds to its calls.
	if (!recorder)
		recorder = std::make_unique<GlRecorder>(fake);
	testing::internal::CaptureStdout();
	const bool made = CreateOutputWindow(width, height) && CreateDevice(width, height);
	// Must be reached on failure too, because gtest allows one stdout capture at a time.
	creationLog = testing::internal::GetCapturedStdout();
	return made;
}

ScratchFramebuffer::ScratchFramebuffer(s32 w, s32 h) : width(w), height(h)
{
	gl.GenTextures(1, &texture);
	gl.BindTexture(GL_TEXTURE_2D, texture);
	// The null data leaves the pixels undefined until something is drawn or cleared.
	gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
	gl.GenFramebuffersEXT(1, &framebuffer);
	gl.BindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer);
	gl.FramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, texture, 0);
	gl.Viewport(0, 0, w, h);
	gl.Scissor(0, 0, w, h);
}

ScratchFramebuffer::~ScratchFramebuffer()
{
	// Puts the device's framebuffer back before the delete, as deleting the bound one would fall
	// back to framebuffer 0. The viewport and scissor are not restored.
	gl.BindFramebufferEXT(GL_FRAMEBUFFER_EXT, Device.renderFramebuffer);
	gl.DeleteFramebuffersEXT(1, &framebuffer);
	gl.DeleteTextures(1, &texture);
}

std::vector<u8> ReadRgba(s32 x, s32 y, s32 width, s32 height)
{
	std::vector<u8> pixels(static_cast<size_t>(width) * height * 4);
	// Rows must be packed without gaps to fit the vector: at an alignment of 8, a row of 3 pixels
	// would take 16 bytes instead of 12.
	gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
	gl.ReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
	return pixels;
}

std::string SaveScreenshot(const std::string& name, s32 width, s32 height, const std::vector<u8>& rgba,
						   bool bottomFirst)
{
	std::filesystem::path dir;
	if (const char* chosen = std::getenv("TAVRI_SCREENSHOT_DIR"))
		dir = chosen;
	else
	{
		char self[PATH_MAX] = {};
		// `readlink` adds no terminator; the zeroed buffer and the byte held back supply it. If it
		// fails, `dir` stays empty and the path is relative to the working directory.
		if (readlink("/proc/self/exe", self, sizeof(self) - 1) > 0)
			dir = std::filesystem::path(self).parent_path();
	}
	const std::string path = (dir / name).string();
	FILE* file = std::fopen(path.c_str(), "wb");
	if (!file)
		return path;
	png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
	png_infop info = png_create_info_struct(png);
	// libpng reports errors by jumping back here with a nonzero value, which skips the writing but
	// still reaches the cleanup below.
	if (setjmp(png_jmpbuf(png)) == 0)
	{
		png_init_io(png, file);
		png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
					 PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
		png_write_info(png, info);
		for (s32 row = 0; row < height; ++row)
		{
			// PNG stores the top row first, so with 480 bottom-first rows the first one written is
			// source row 479.
			const s32 source = bottomFirst ? height - 1 - row : row;
			png_write_row(png, const_cast<png_bytep>(&rgba[static_cast<size_t>(source) * width * 4]));
		}
		png_write_end(png, nullptr);
	}
	png_destroy_write_struct(&png, &info);
	std::fclose(file);
	return path;
}
