/*
 * Keeps a process-wide atomic count of CyxLiveObject instances: each construction or copy adds
 * one, each destruction subtracts one.
 */
#include "ui/framework/live_objects.h"

namespace {
std::atomic<std::int64_t> g_live{0};
}

std::int64_t yxLiveObjects() noexcept { return g_live.load(); }
CyxLiveObject::CyxLiveObject() noexcept { ++g_live; }
CyxLiveObject::CyxLiveObject(const CyxLiveObject&) noexcept { ++g_live; }
CyxLiveObject::~CyxLiveObject() { --g_live; }
