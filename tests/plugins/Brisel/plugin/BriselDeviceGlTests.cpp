// GSopen and GSclose on the drawing layer's OpenGL backend (Mesa's software renderer, headless): the device, every
// device object and every fixed shader are made, one of them draws, and the close lets go of all of them.

#include <gtest/gtest.h>
#include <wx/image.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#define TAVRI_PLUGIN_EXPORTS
#include "PluginInterface.h"

#include "BriselDevice.h"
#include "BriselPlugin.h"
#include "BriselShaders.h"
#include "BriselState.h"
#include "D3d9Adapter.h"
#include "D3d9OpenGl.h"
#include "D3d9TestSupport.h"
#include "ScratchDir.h"

namespace
{
// Opens the plug-in, draws its quad once in orange, copies the back buffer to system memory and
// closes again. The draw uses the globals that GSopen filled, so the quad buffer, its vertex
// shader and the one-colour shader are proven together by one picture. GSclose has to follow the
// last use of those globals, since it sets them to null. The leak record is cleared before the
// open, so the final check covers this run alone, and the test is skipped where no GL context can
// be had.
TEST(BriselDeviceGl, OpenMakesTheDeviceAndItsObjectsAndCloseReleasesThemAll)
{
	D3d9HeadlessGl gl;
	if (!gl.Ready())
		GTEST_SKIP() << gl.Error();
	D3d9UseAdapter(D3d9MakeOpenGlAdapter());
	D3d9ForgetLeaks();
	ScratchDir dir("brisel-gl-open");
	GSsetSettingsDir(dir.Root().string().c_str());

	uintptr_t window = 0;
	testing::internal::CaptureStdout();
	const int32_t opened = GSopen(&window, "Brisel test", 0);
	const std::string out = testing::internal::GetCapturedStdout();
	ASSERT_EQ(opened, 0) << out;
	EXPECT_NE(out.find("GS Using pixel shaders ps_3_0"), std::string::npos) << out;
	ASSERT_NE(device, nullptr);
	for (const void* object :
		 {static_cast<const void*>(quadBuffer), static_cast<const void*>(BlockLayoutTexture),
		  static_cast<const void*>(BlockLayoutQuadTexture), static_cast<const void*>(conv16to32Texture),
		  static_cast<const void*>(conv32to16Texture), static_cast<const void*>(vertexDeclaration),
		  static_cast<const void*>(quadVertexShader), static_cast<const void*>(oneColorShader),
		  static_cast<const void*>(convertShaders[1]), static_cast<const void*>(drawContexts[1].vertexBuffer)})
		EXPECT_NE(object, nullptr);

	// The one-colour program over the whole back buffer through the quad, placed as the frame output places it.
	const float unit[4] = {1.0f, 1.0f, 0.0f, 0.0f};
	device->SetVertexShaderConstantF(4, unit, 1);
	device->SetVertexShaderConstantF(7, unit, 1);
	const float orange[4] = {1.0f, 0.5f, 0.0f, 1.0f};
	device->SetPixelShaderConstantF(25, orange, 1);
	device->SetRenderTarget(0, backBufferSurface);
	device->SetDepthStencilSurface(nullptr);
	// With depth testing and blending off, the shader's colour reaches the target unchanged and
	// can be compared exactly.
	device->SetRenderState(D3DRS_ZENABLE, 0);
	device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
	device->SetStreamSource(0, quadBuffer, 0, sizeof(GpuVertex));
	device->SetVertexShader(quadVertexShader);
	device->SetPixelShader(oneColorShader);
	ASSERT_EQ(device->BeginScene(), D3D_OK);
	// Two primitives of a strip take the quad's four vertices.
	ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
	device->EndScene();
	IDirect3DSurface9* copy = nullptr;
	// GetRenderTargetData needs a system-memory surface of the target's own size and format.
	ASSERT_EQ(device->CreateOffscreenPlainSurface(640, 480, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy), D3D_OK);
	ASSERT_EQ(device->GetRenderTargetData(backBufferSurface, copy), D3D_OK);
	int orangePixels = 0;
	wxImage picture(640, 480);
	for (int i = 0; i < 640 * 480; ++i)
	{
		u32 texel;
		std::memcpy(&texel, copy->bytes.data() + 4 * i, 4);
		// Green 0.5 is 127.5 of 255, so a renderer may round it to 0x7f or to 0x80; both count.
		orangePixels += texel == 0xffff8000u || texel == 0xffff7f00u;
		picture.SetRGB(i % 640, i / 640, (texel >> 16) & 0xff, (texel >> 8) & 0xff, texel & 0xff);
	}
	// The copy belongs to the test and must go before the leak check.
	copy->Release();
	EXPECT_EQ(orangePixels, 640 * 480);
	wxImage::AddHandler(new wxPNGHandler);
	const char* shots = std::getenv("TAVRI_SCREENSHOT_DIR");
	const std::string folder =
		shots ? std::string(shots) : std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
	picture.SaveFile(wxString::FromUTF8(folder + "/brisel-open.png"), wxBITMAP_TYPE_PNG);

	GSclose();
	EXPECT_EQ(device, nullptr);
	EXPECT_EQ(direct3d, nullptr);
	EXPECT_EQ(quadBuffer, nullptr);
	EXPECT_EQ(oneColorShader, nullptr);
	ExpectNoLeaks();
	// The scratch directory and the GL adapter are process-wide settings, so both are put back for
	// the tests that follow.
	settingsDir = "inis/";
	D3d9UseAdapter(D3d9MakeAdapter("full"));
}
} // namespace
