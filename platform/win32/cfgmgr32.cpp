/*
 * Answers configuration-manager queries from the kernel's Plug and Play manager: DevNodeInstance
 * turns a DEVINST into an instance ID, and Node turns that ID into node data. Every call first
 * asks CallFailureDue under its own name, so an armed failure returns CR_FAILURE before any
 * argument is checked.
 */
#include "platform/win32/cfgmgr32.h"

#include "platform/kernel/kernel.h"
#include "platform/kernel/pnp_manager.h"
#include "platform/win32/call_faults.h"

#include <cstring>

namespace {

// The instance ID of an existing node, or empty.
std::string InstanceOf(DEVINST devInst) {
    vsp::PnpManager& pnp = vsp::Kernel::Get().Pnp();
    std::string id = pnp.DevNodeInstance(devInst);
    // A handle can still name an ID whose node no longer exists; both that case and an unknown
    // handle yield empty, which the callers report as an invalid node.
    if (id.empty() || !pnp.Node(id))
        return {};
    return id;
}

} // namespace

CONFIGRET CM_Get_Device_IDA(DEVINST dnDevInst, LPSTR Buffer, ULONG BufferLen, ULONG ulFlags) {
    if (vsp::CallFailureDue("CM_Get_Device_IDA"))
        return CR_FAILURE;
    if (Buffer == nullptr)
        return CR_INVALID_POINTER;
    if (ulFlags != 0)
        return CR_INVALID_FLAG;
    std::string id = InstanceOf(dnDevInst);
    if (id.empty())
        return CR_INVALID_DEVNODE;
    // An ID of 15 characters needs BufferLen 16; with BufferLen 10 the first 10 characters are
    // copied with no NUL, and CR_BUFFER_SMALL comes back.
    if (BufferLen < id.size() + 1) {
        if (BufferLen > 0) {
            std::memcpy(Buffer, id.c_str(), BufferLen);
        }
        return CR_BUFFER_SMALL;
    }
    std::memcpy(Buffer, id.c_str(), id.size() + 1);
    return CR_SUCCESS;
}

CONFIGRET CM_Get_Device_ID_Size(ULONG* pulLen, DEVINST dnDevInst, ULONG ulFlags) {
    if (vsp::CallFailureDue("CM_Get_Device_ID_Size"))
        return CR_FAILURE;
    if (pulLen == nullptr)
        return CR_INVALID_POINTER;
    if (ulFlags != 0)
        return CR_INVALID_FLAG;
    std::string id = InstanceOf(dnDevInst);
    if (id.empty())
        return CR_INVALID_DEVNODE;
    *pulLen = static_cast<ULONG>(id.size());
    return CR_SUCCESS;
}

CONFIGRET CM_Locate_DevNodeA(DEVINST* pdnDevInst, LPCSTR pDeviceID, ULONG ulFlags) {
    if (vsp::CallFailureDue("CM_Locate_DevNodeA"))
        return CR_FAILURE;
    if (pdnDevInst == nullptr || pDeviceID == nullptr)
        return CR_INVALID_POINTER;
    if (ulFlags != 0)
        return CR_INVALID_FLAG;
    // IDs of 200 characters or more are never looked up and end as CR_NO_SUCH_DEVNODE, as does an
    // ID the manager returns handle 0 for.
    DEVINST handle =
        std::strlen(pDeviceID) < 200 ? vsp::Kernel::Get().Pnp().DevNodeHandle(pDeviceID) : 0;
    if (handle == 0)
        return CR_NO_SUCH_DEVNODE;
    *pdnDevInst = handle;
    return CR_SUCCESS;
}

CONFIGRET CM_Get_DevNode_Status(ULONG* pulStatus, ULONG* pulProblemNumber, DEVINST dnDevInst,
                                ULONG ulFlags) {
    if (vsp::CallFailureDue("CM_Get_DevNode_Status"))
        return CR_FAILURE;
    if (pulStatus == nullptr || pulProblemNumber == nullptr)
        return CR_INVALID_POINTER;
    if (ulFlags != 0)
        return CR_INVALID_FLAG;
    vsp::PnpManager& pnp = vsp::Kernel::Get().Pnp();
    std::string id = pnp.DevNodeInstance(dnDevInst);
    std::optional<vsp::DeviceNodeInfo> node = id.empty() ? std::nullopt : pnp.Node(id);
    if (!node)
        return CR_NO_SUCH_DEVINST;
    *pulStatus = 0;
    *pulProblemNumber = node->problem;
    // Any state but NotStarted counts as a loaded driver; only Started adds DN_STARTED, and any
    // problem code other than CM_PROB_NONE adds DN_HAS_PROBLEM.
    if (node->state != vsp::DeviceNodeState::NotStarted)
        *pulStatus |= DN_DRIVER_LOADED;
    if (node->state == vsp::DeviceNodeState::Started)
        *pulStatus |= DN_STARTED;
    if (node->problem != vsp::CM_PROB_NONE)
        *pulStatus |= DN_HAS_PROBLEM;
    return CR_SUCCESS;
}
