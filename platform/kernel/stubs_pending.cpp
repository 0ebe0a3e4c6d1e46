// Placeholder bodies of machine components whose real implementations land separately.
#include "platform/kernel/io_manager.h"
#include "platform/kernel/object_namespace.h"
#include "platform/kernel/pnp_manager.h"
#include "platform/kernel/scheduler.h"
#include "platform/registry/registry.h"

namespace vsp {
DpcQueue::DpcQueue() = default;
DpcQueue::~DpcQueue() = default;
// Stop returns at once and changes nothing: m_stopping and m_drained keep the false their
// initializers give them.
void DpcQueue::Stop() {}
TimerQueue::TimerQueue() = default;
TimerQueue::~TimerQueue() = default;
void TimerQueue::Stop() {}
ObjectNamespace::ObjectNamespace() = default;
IoManager::IoManager() = default;
void IoManager::Shutdown() {}
PnpManager::PnpManager() = default;
void PnpManager::StartRootDevices() {}
void PnpManager::Shutdown() {}
// Always an empty list, whatever the devices' state.
std::vector<std::string> PnpManager::LeftOver() const { return {}; }
Registry::Registry() = default;
// The path is ignored, so the registry keeps only what its constructor left in it.
void Registry::Load(const std::filesystem::path&) {}
// Nothing is written, and the file at the path is left as it was.
void Registry::Save(const std::filesystem::path&) const {}
} // namespace vsp
