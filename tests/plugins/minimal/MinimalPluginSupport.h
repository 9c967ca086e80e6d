#pragma once

// Loading a minimal plug-in by name, running it in a scratch working folder, and capturing what it prints.

#include "ScratchDir.h"
#include "StreamCapture.h"

#include "PluginInterface.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

inline std::string MinimalPluginPath(const std::string& name)
{
	return std::string(TAVRI_PLUGIN_DIR) + "/" + name + ".so";
}

// The library, opened by the test itself; its exports by name.
class MinimalPlugin
{
public:
	explicit MinimalPlugin(const std::string& name) : m_handle(dlopen(MinimalPluginPath(name).c_str(), RTLD_NOW))
	{
		if (m_handle == nullptr)
			throw std::runtime_error(dlerror());
	}
	~MinimalPlugin() { dlclose(m_handle); }
	MinimalPlugin(const MinimalPlugin&) = delete;
	MinimalPlugin& operator=(const MinimalPlugin&) = delete;

	template <typename Fn>
	Fn Get(const std::string& name) const
	{
		void* fn = dlsym(m_handle, name.c_str());
		if (fn == nullptr)
			throw std::runtime_error("missing export " + name);
		return reinterpret_cast<Fn>(fn);
	}
	bool Has(const std::string& name) const { return dlsym(m_handle, name.c_str()) != nullptr; }

private:
	void* m_handle;
};
