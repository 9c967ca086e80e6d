#pragma once

// Fakes for the device back-ends: a kernel input node whose event stream the test queues and which records what
// the back-end asks of it (grabs, effects), and hidraw nodes that are socket pairs.

#include "KestinTestSupport.h"

#include "DualShock3Devices.h"
#include "EvdevDevices.h"

#include <sys/socket.h>
#include <unistd.h>

#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace KestinTest
{
using namespace Kestin;

// One node of the fake machine: what the device has, the events waiting and what was done to it.
struct FakeNode
{
	std::string name = "Fake Pad", phys = "usb-0000:00:1d.0-1/input0";
	uint16_t vendor = 0x045E, product = 0x028E;
	std::set<std::pair<uint16_t, uint16_t>> codes;
	std::map<uint16_t, input_absinfo> abs;
	std::map<std::pair<uint16_t, uint16_t>, int32_t> values;
	std::deque<input_event> events;
	bool gone = false, refuseGrab = false;

	std::vector<bool> grabs;
	std::vector<ff_effect> uploads;
	std::vector<std::pair<int16_t, bool>> plays;
	std::vector<int16_t> erases;
	int16_t nextEffect = 0;

	void Has(uint16_t type, uint16_t code) { codes.insert({type, code}); }
	void Axis(uint16_t code, int32_t min, int32_t max, int32_t value = 0)
	{
		Has(EV_ABS, code);
		input_absinfo info = {};
		info.minimum = min;
		info.maximum = max;
		info.value = value;
		abs[code] = info;
		values[{EV_ABS, code}] = value;
	}
	void Queue(uint16_t type, uint16_t code, int32_t value)
	{
		input_event event = {};
		event.type = type;
		event.code = code;
		event.value = value;
		events.push_back(event);
	}
};

class FakeSource : public EvdevSource
{
public:
	explicit FakeSource(FakeNode& node) : m_node(node) {}
	std::string Name() override { return m_node.name; }
	std::string Phys() override { return m_node.phys; }
	uint16_t Vendor() override { return m_node.vendor; }
	uint16_t Product() override { return m_node.product; }
	bool HasCode(uint16_t type, uint16_t code) override { return m_node.codes.count({type, code}) != 0; }
	const input_absinfo* AbsInfo(uint16_t code) override
	{
		const auto it = m_node.abs.find(code);
		return it == m_node.abs.end() ? nullptr : &it->second;
	}
	int32_t Value(uint16_t type, uint16_t code) override
	{
		const auto it = m_node.values.find({type, code});
		return it == m_node.values.end() ? 0 : it->second;
	}
	int NextEvent(input_event& event) override
	{
		if (m_node.gone)
			return -1;
		if (m_node.events.empty())
			return 0;
		event = m_node.events.front();
		m_node.events.pop_front();
		return 1;
	}
	bool Grab(bool grab) override
	{
		m_node.grabs.push_back(grab);
		return !(grab && m_node.refuseGrab);
	}
	bool UploadEffect(ff_effect& effect) override
	{
		if (effect.id < 0)
			effect.id = m_node.nextEffect++;
		m_node.uploads.push_back(effect);
		return true;
	}
	bool PlayEffect(int16_t id, bool play) override
	{
		m_node.plays.emplace_back(id, play);
		return true;
	}
	bool EraseEffect(int16_t id) override
	{
		m_node.erases.push_back(id);
		return true;
	}

private:
	FakeNode& m_node;
};

// A small pad: two axes, a hat and two buttons.
inline FakeNode& MakePad(FakeNode& node)
{
	node.Axis(ABS_X, 0, 255, 128);
	node.Axis(ABS_Y, -32768, 32767);
	node.Axis(ABS_HAT0X, -1, 1);
	node.Axis(ABS_HAT0Y, -1, 1);
	node.Has(EV_KEY, BTN_SOUTH);
	node.Has(EV_KEY, BTN_EAST);
	return node;
}

// Puts the nodes in place of the machine's while it lives; the machine's come back with its end, so that no later
// test reads nodes that are gone.
class InstalledEvdevNodes
{
public:
	explicit InstalledEvdevNodes(std::map<std::string, FakeNode>& nodes)
		: m_savedNodes(g_evdevNodes), m_savedOpen(g_evdevOpen)
	{
		g_evdevNodes = [&nodes]
		{
			std::vector<std::string> names;
			for (auto& [name, node] : nodes)
				names.push_back(name);
			return names;
		};
		g_evdevOpen = [&nodes](const std::string& name) -> std::unique_ptr<EvdevSource>
		{
			const auto it = nodes.find(name);
			if (it == nodes.end() || it->second.gone)
				return nullptr;
			return std::make_unique<FakeSource>(it->second);
		};
	}
	~InstalledEvdevNodes()
	{
		g_evdevNodes = m_savedNodes;
		g_evdevOpen = m_savedOpen;
	}
	InstalledEvdevNodes(const InstalledEvdevNodes&) = delete;
	InstalledEvdevNodes& operator=(const InstalledEvdevNodes&) = delete;

private:
	std::function<std::vector<std::string>()> m_savedNodes;
	std::function<std::unique_ptr<EvdevSource>(const std::string&)> m_savedOpen;
};

class FakeHidraw : public HidrawAccess
{
public:
	struct Node
	{
		uint16_t vendor, product;
		bool openable = true;
	};
	~FakeHidraw() override
	{
		for (int fd : testEnds)
			close(fd);
	}
	std::vector<std::string> Nodes() override
	{
		std::vector<std::string> names;
		for (auto& [name, node] : nodes)
			names.push_back(name);
		return names;
	}
	int Open(const std::string& name) override
	{
		if (!nodes.count(name) || !nodes[name].openable)
			return -1;
		int ends[2];
		if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK, 0, ends) != 0)
			return -1;
		ids[ends[0]] = name;
		testEnds.push_back(ends[1]);
		return ends[0];
	}
	bool Identify(int fd, uint16_t* vendor, uint16_t* product) override
	{
		const Node& node = nodes[ids[fd]];
		*vendor = node.vendor;
		*product = node.product;
		return true;
	}
	bool Wake(int) override
	{
		wakes.push_back(FakeClock::Now());
		return true;
	}

	std::map<std::string, Node> nodes;
	std::map<int, std::string> ids;
	std::vector<int> testEnds; // the test's end of each opened node, the last one is the open pad's
	std::vector<uint32_t> wakes;
};

} // namespace KestinTest
