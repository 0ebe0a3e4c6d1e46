// Opens on the transport's devices: what the extended attributes of a create make of the file,
// and chains of attributes whose entries point outside the buffer.

#include "platform/kernel/zw_file.h"
#include "platform/machine/machine.h"
#include "platform/tdi/tdi.h"
#include "tests/framework_net/net_test_support.h"
#include "tests/support/machine_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace vsp::test {
namespace {

// Opens `name` with the extended attributes `attributes` (none when empty).
NTSTATUS CreateByName(const char16_t* name, ULONG disposition, std::vector<UCHAR>& attributes,
                      HANDLE* handle) {
    UNICODE_STRING text;
    RtlInitUnicodeString(&text, name);
    OBJECT_ATTRIBUTES objectAttributes;
    InitializeObjectAttributes(&objectAttributes, &text, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
    IO_STATUS_BLOCK statusBlock{};
    return ZwCreateFile(handle, GENERIC_READ | GENERIC_WRITE, &objectAttributes, &statusBlock,
                        nullptr, FILE_ATTRIBUTE_NORMAL, 0, disposition, 0,
                        attributes.empty() ? nullptr : attributes.data(),
                        static_cast<ULONG>(attributes.size()));
}

// Opens `name` without extended attributes; null when it fails.
HANDLE OpenByName(const char16_t* name, ULONG disposition) {
    std::vector<UCHAR> none;
    HANDLE handle = nullptr;
    return NT_SUCCESS(CreateByName(name, disposition, none, &handle)) ? handle : nullptr;
}

class TransportOpenTest : public MachineTest {
protected:
    // Opens \Device\Udp with `attributes`: the status, and what the transport made of the file.
    NTSTATUS Open(std::vector<UCHAR> attributes, ULONG* kind) {
        HANDLE handle = nullptr;
        NTSTATUS status = CreateByName(u"\\Device\\Udp", FILE_OPEN_IF, attributes, &handle);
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

// A request on a file that another driver opened (here a disk file, whose own context is a
// host descriptor) finds no transport object behind it.
TEST_F(TransportOpenTest, ARequestOnAFileOfAnotherDriverIsRefused) {
    HANDLE diskHandle = OpenByName(u"\\SystemRoot\\not-a-socket.txt", FILE_OVERWRITE_IF);
    ASSERT_NE(diskHandle, nullptr);
    HANDLE channelHandle = OpenByName(u"\\Device\\Udp", FILE_OPEN_IF);
    ASSERT_NE(channelHandle, nullptr);
    PVOID diskFile = nullptr;
    PVOID channelFile = nullptr;
    ASSERT_EQ(ObReferenceObjectByHandle(diskHandle, 0, *IoFileObjectType, KernelMode, &diskFile,
                                        nullptr),
              STATUS_SUCCESS);
    ASSERT_EQ(ObReferenceObjectByHandle(channelHandle, 0, *IoFileObjectType, KernelMode,
                                        &channelFile, nullptr),
              STATUS_SUCCESS);
    DEVICE_OBJECT* udp = IoGetRelatedDeviceObject(static_cast<FILE_OBJECT*>(channelFile));
    auto* foreign = static_cast<FILE_OBJECT*>(diskFile);
    ASSERT_NE(foreign->FsContext, nullptr);

    TDI_ADDRESS_INFO info{};
    EXPECT_EQ(QueryAddressInfo(udp, foreign, &info), STATUS_INVALID_HANDLE);

    ObDereferenceObject(channelFile);
    ObDereferenceObject(diskFile);
    ZwClose(channelHandle);
    ZwClose(diskHandle);
}

} // namespace
} // namespace vsp::test
