#pragma once

// The OpenGL backend of the drawing layer (D3d9OpenGl.cpp says how it maps Direct3D onto OpenGL), and a headless
// OpenGL context for tests and benchmarks.

#include "D3d9Adapter.h"
#include "D3d9Backend.h"

#include <string_view>

// The window a device presents to: its size now, and the swap that shows what was blitted into its back buffer.
class D3d9GlWindow
{
public:
	virtual ~D3d9GlWindow() = default;
	virtual void Size(int& width, int& height) = 0;
	virtual void Swap() = 0;
};

// Needs an OpenGL 3.3 compatibility context with clip control, current on the drawing thread from the device's
// creation to its release. Without a window, Present shows nothing (headless tests read the targets back).
std::unique_ptr<D3d9Backend> D3d9MakeOpenGlBackend(D3d9GlWindow* window = nullptr);

// An adapter of the capability set whose devices draw through the OpenGL backend without a window (the caller makes
// the context current, as the headless tests and benchmarks do).
D3d9Adapter D3d9MakeOpenGlAdapter(std::string_view capabilitySet = "full");

// An OpenGL compatibility context on an X11 window through GLX, current on the thread that made it while the
// object lives.
class D3d9X11Gl final : public D3d9GlWindow
{
public:
	// display is an X11 Display*.
	D3d9X11Gl(void* display, unsigned long window);
	~D3d9X11Gl() override;
	D3d9X11Gl(const D3d9X11Gl&) = delete;
	D3d9X11Gl& operator=(const D3d9X11Gl&) = delete;

	bool Ready() const { return m_context != nullptr; }
	const std::string& Error() const { return m_error; }
	void Size(int& width, int& height) override;
	void Swap() override;

private:
	void* m_display;
	unsigned long m_window;
	unsigned long m_glxWindow = 0;
	void* m_context = nullptr;
	std::string m_error;
};

// An OpenGL compatibility context on EGL without a surface (Mesa's surfaceless platform), current on the thread
// that made it while the object lives.
class D3d9HeadlessGl
{
public:
	D3d9HeadlessGl();
	~D3d9HeadlessGl();
	D3d9HeadlessGl(const D3d9HeadlessGl&) = delete;
	D3d9HeadlessGl& operator=(const D3d9HeadlessGl&) = delete;

	bool Ready() const { return m_context != nullptr; }
	// Why the context could not be made.
	const std::string& Error() const { return m_error; }

private:
	void* m_display = nullptr;
	void* m_context = nullptr;
	std::string m_error;
};
