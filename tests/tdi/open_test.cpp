// Opens on the transport's devices: what the extended attributes of a create make of the file,
// and chains of attributes whose entries point outside the buffer.

#include "platform/kernel/zw_file.h"
#include "platform/machine/machine.h"
#include "platform/tdi/tdi.h"
#include "tests/support/machine_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace vsp::test {
namespace {

class TransportOpenTest : public MachineTest {
protected:
    // Opens \Device\Udp with `attributes`: the status, and what the transport made of the file.
    NTSTATUS Open(std::vector<UCHAR> attributes, ULONG* kind) {
        UNICODE_STRING name;
        RtlInitUnicodeString(&name, u"\\Device\\Udp");
        OBJECT_ATTRIBUTES objectAttributes;
        InitializeObjectAttributes(&objectAttributes, &name, OBJ_CASE_INSENSITIVE, nullptr,
                                   nullptr);
        IO_STATUS_BLOCK statusBlock{};
        HANDLE handle = nullptr;
        NTSTATUS status = ZwCreateFile(&handle, GENERIC_READ | GENERIC_WRITE, &objectAttributes,
                                       &statusBlock, nullptr, FILE_ATTRIBUTE_NORMAL, 0,
                                       FILE_OPEN_IF, 0, attributes.data(),
                                       static_cast<ULONG>(attributes.size()));
        if (!NT_SUCCESS(status))
            return status;
        PVOID file = nullptr;
        EXPECT_EQ(ObReferenceObjectByHandle(handle, 0, *IoFileObjectType, KernelMode, &file,
                                            nullptr),
                  STATUS_SUCCESS);
        *kind = static_cast<ULONG>(
            reinterpret_cast<ULONG_PTR>(static_cast<FILE_OBJECT*>(file)->FsContext2));
        ObDereferenceObject(file);
        ZwClose(handle);
        return status;
    }
};

// One FILE_FULL_EA_INFORMATION entry: its header, the name with its NUL, the value.
std::vector<UCHAR> Entry(ULONG nextEntryOffset, const char* name, std::vector<UCHAR> value) {
    FILE_FULL_EA_INFORMATION header{};
    header.NextEntryOffset = nextEntryOffset;
    header.EaNameLength = static_cast<UCHAR>(std::strlen(name));
    header.EaValueLength = static_cast<USHORT>(value.size());
    constexpr size_t kHeader = offsetof(FILE_FULL_EA_INFORMATION, EaName);
    const size_t nameSize = header.EaNameLength + 1u;
    std::vector<UCHAR> bytes(kHeader + nameSize + value.size());
    std::memcpy(bytes.data(), &header, kHeader);
    std::memcpy(bytes.data() + kHeader, name, nameSize);
    if (!value.empty())
        std::memcpy(bytes.data() + kHeader + nameSize, value.data(), value.size());
    return bytes;
}

TEST_F(TransportOpenTest, ATransportAddressAttributeOpensAnAddress) {
    TA_IP_ADDRESS address{};
    address.TAAddressCount = 1;
    address.Address[0].AddressLength = TDI_ADDRESS_LENGTH_IP;
    address.Address[0].AddressType = TDI_ADDRESS_TYPE_IP;
    const auto* bytes = reinterpret_cast<const UCHAR*>(&address);
    ULONG kind = 0;
    ASSERT_EQ(Open(Entry(0, TdiTransportAddress, {bytes, bytes + sizeof address}), &kind),
              STATUS_SUCCESS);
    EXPECT_EQ(kind, TDI_TRANSPORT_ADDRESS_FILE);
}

TEST_F(TransportOpenTest, AChainPointingOutsideItsBufferIsNotFollowed) {
    // The next entry lies just below the end of the address space: reaching it by 32-bit
    // arithmetic wraps around to the start of the buffer's checks.
    for (ULONG next : {0xFFFFFFF8u, 0xFFFFFFFCu, 0x80000000u, 0x1000u}) {
        SCOPED_TRACE(next);
        ULONG kind = 0;
        ASSERT_EQ(Open(Entry(next, "Other", {1, 2, 3, 4}), &kind), STATUS_SUCCESS);
        EXPECT_EQ(kind, TDI_CONTROL_CHANNEL_FILE);
    }
}

} // namespace
} // namespace vsp::test
