// The kernel's registry calls on a running machine.

#include "platform/kernel/ntddk.h"
#include "tests/support/machine_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace vsp::test {
namespace {

// The helpers build the UNICODE_STRING and OBJECT_ATTRIBUTES that each kernel call needs, so each
// test only passes paths, names and buffers.
class ZwRegistryTest : public MachineTest {
protected:
    // Opens or creates a key by kernel path; the test closes it.
    NTSTATUS Create(const char16_t* path, ACCESS_MASK access, HANDLE* handle,
                    ULONG* disposition = nullptr, HANDLE root = nullptr) {
        UNICODE_STRING name;
        RtlInitUnicodeString(&name, path);
        OBJECT_ATTRIBUTES attributes;
        // OBJ_CASE_INSENSITIVE makes the lookup ignore case. A non-null root makes the path
        // relative to that open key, which is how the subkey tests create children by a bare name.
        InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, root, nullptr);
        return ZwCreateKey(handle, access, &attributes, 0, nullptr, REG_OPTION_NON_VOLATILE,
                           disposition);
    }
    // Open passes no root, so the path must be absolute; the absolute-name test shows that a
    // relative one is rejected.
    NTSTATUS Open(const char16_t* path, ACCESS_MASK access, HANDLE* handle) {
        UNICODE_STRING name;
        RtlInitUnicodeString(&name, path);
        OBJECT_ATTRIBUTES attributes;
        InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
        return ZwOpenKey(handle, access, &attributes);
    }
    // ZwSetValueKey takes a non-const data pointer, hence the const_cast.
    NTSTATUS Set(HANDLE key, const char16_t* valueName, ULONG type, const void* data, ULONG size) {
        UNICODE_STRING name;
        RtlInitUnicodeString(&name, valueName);
        return ZwSetValueKey(key, &name, 0, type, const_cast<void*>(data), size);
    }
    // The whole vector is the output buffer, and its size is the capacity passed. needed receives
    // the byte count that the information class requires, as the short-buffer test checks even
    // when the data did not fit.
    NTSTATUS Query(HANDLE key, const char16_t* valueName, KEY_VALUE_INFORMATION_CLASS kind,
                   std::vector<UCHAR>& buffer, ULONG* needed) {
        UNICODE_STRING name;
        RtlInitUnicodeString(&name, valueName);
        return ZwQueryValueKey(key, &name, kind, buffer.data(), static_cast<ULONG>(buffer.size()),
                               needed);
    }
};

// An absolute kernel path under \Registry\Machine.
constexpr const char16_t* kTestKey = u"\\Registry\\Machine\\SOFTWARE\\ZwTest";

TEST_F(ZwRegistryTest, CreateOpenAndEveryValueType) {
    HANDLE key = nullptr;
    ULONG disposition = 0;
    ASSERT_EQ(Create(kTestKey, KEY_ALL_ACCESS, &key, &disposition), STATUS_SUCCESS);
    // REG_CREATED_NEW_KEY requires that the key does not exist when the test starts.
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);

    struct Case {
        const char16_t* name;
        ULONG type;
        std::vector<UCHAR> data;
    };
    // The data is raw bytes. The string types are two-byte characters with a two-byte terminator,
    // the REG_MULTI_SZ data ends with a second terminator, and REG_NONE stores zero bytes.
    std::vector<Case> cases = {
        {u"Sz", REG_SZ, {'C', 0, 'O', 0, 'M', 0, '1', 0, 0, 0}},
        {u"Expand", REG_EXPAND_SZ, {'%', 0, 0, 0}},
        {u"Binary", REG_BINARY, {1, 2, 3}},
        {u"Dword", REG_DWORD, {0x0a, 0, 0, 0}},
        {u"Multi", REG_MULTI_SZ, {'a', 0, 0, 0, 0, 0}},
        {u"None", REG_NONE, {}},
    };
    for (const Case& c : cases)
        ASSERT_EQ(Set(key, c.name, c.type, c.data.data(), static_cast<ULONG>(c.data.size())),
                  STATUS_SUCCESS);
    // Closing and reopening by a path in a different case shows that the values outlive the handle
    // and that the lookup ignores case.
    ASSERT_EQ(ZwClose(key), STATUS_SUCCESS);

    HANDLE again = nullptr;
    ASSERT_EQ(Open(u"\\REGISTRY\\MACHINE\\software\\zwtest", KEY_READ, &again), STATUS_SUCCESS);
    for (const Case& c : cases) {
        std::vector<UCHAR> buffer(64);
        ULONG needed = 0;
        ASSERT_EQ(Query(again, c.name, KeyValuePartialInformation, buffer, &needed),
                  STATUS_SUCCESS);
        auto* info = reinterpret_cast<KEY_VALUE_PARTIAL_INFORMATION*>(buffer.data());
        EXPECT_EQ(info->Type, c.type);
        ASSERT_EQ(info->DataLength, c.data.size());
        // The memcmp is skipped for the empty REG_NONE case.
        EXPECT_TRUE(c.data.empty() || std::memcmp(info->Data, c.data.data(), c.data.size()) == 0);
        // needed is the fixed header up to Data plus the data length. For example, the 3-byte
        // Binary value gives offsetof(..., Data) + 3.
        EXPECT_EQ(needed, offsetof(KEY_VALUE_PARTIAL_INFORMATION, Data) + c.data.size());
    }
    ZwClose(again);
}

TEST_F(ZwRegistryTest, ShortBuffersReportTheSizeNeeded) {
    HANDLE key = nullptr;
    ASSERT_EQ(Create(kTestKey, KEY_ALL_ACCESS, &key), STATUS_SUCCESS);
    std::vector<UCHAR> data(40, 7);
    ASSERT_EQ(Set(key, u"Blob", REG_BINARY, data.data(), 40), STATUS_SUCCESS);
    // The size that holds the header and all 40 data bytes.
    ULONG full = offsetof(KEY_VALUE_PARTIAL_INFORMATION, Data) + 40;

    struct Case {
        ULONG length;
        NTSTATUS expected;
    };
    // With 4 bytes not even the fixed header fits, so the call returns STATUS_BUFFER_TOO_SMALL.
    // With exactly the header, or with one byte short of full, the header fits but the data does
    // not, so it returns STATUS_BUFFER_OVERFLOW. Only full succeeds.
    for (Case c : {Case{4, STATUS_BUFFER_TOO_SMALL},
                   Case{offsetof(KEY_VALUE_PARTIAL_INFORMATION, Data), STATUS_BUFFER_OVERFLOW},
                   Case{full - 1, STATUS_BUFFER_OVERFLOW}, Case{full, STATUS_SUCCESS}}) {
        std::vector<UCHAR> buffer(c.length);
        ULONG needed = 0;
        // The lower-case name still finds "Blob".
        EXPECT_EQ(Query(key, u"blob", KeyValuePartialInformation, buffer, &needed), c.expected)
            << c.length;
        EXPECT_EQ(needed, full);
        if (c.expected == STATUS_BUFFER_OVERFLOW) {
            auto* info = reinterpret_cast<KEY_VALUE_PARTIAL_INFORMATION*>(buffer.data());
            EXPECT_EQ(info->DataLength, 40u); // the fixed part is filled in
        }
    }

    // Full information: the name, then the data at DataOffset.
    std::vector<UCHAR> buffer(128);
    ULONG needed = 0;
    ASSERT_EQ(Query(key, u"Blob", KeyValueFullInformation, buffer, &needed), STATUS_SUCCESS);
    auto* info = reinterpret_cast<KEY_VALUE_FULL_INFORMATION*>(buffer.data());
    // NameLength is in bytes: four two-byte characters give 8. Name carries no terminator, so the
    // string is built from an explicit count.
    EXPECT_EQ(info->NameLength, 8u);
    EXPECT_EQ(std::u16string(info->Name, 4), u"Blob");
    // DataOffset counts from the start of the buffer and is a multiple of 4.
    EXPECT_EQ(info->DataOffset % 4, 0u);
    EXPECT_EQ(std::memcmp(buffer.data() + info->DataOffset, data.data(), 40), 0);
    ZwClose(key);
}

TEST_F(ZwRegistryTest, ReadHandlesRefuseWrites) {
    HANDLE key = nullptr;
    // Creating with KEY_READ still hands back a read-only handle, whether the key is new or
    // already exists.
    ASSERT_EQ(Create(kTestKey, KEY_READ, &key), STATUS_SUCCESS);
    ULONG one = 1;
    EXPECT_EQ(Set(key, u"x", REG_DWORD, &one, 4), STATUS_ACCESS_DENIED);
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, u"x");
    EXPECT_EQ(ZwDeleteValueKey(key, &name), STATUS_ACCESS_DENIED);
    // Deleting the key needs delete access, which KEY_READ does not include.
    EXPECT_EQ(ZwDeleteKey(key), STATUS_ACCESS_DENIED);
    ZwClose(key);
    // GENERIC_READ maps to KEY_READ.
    ASSERT_EQ(Open(kTestKey, GENERIC_READ, &key), STATUS_SUCCESS);
    // So writes through this handle are refused just as with KEY_READ.
    EXPECT_EQ(Set(key, u"x", REG_DWORD, &one, 4), STATUS_ACCESS_DENIED);
    ZwClose(key);
}

TEST_F(ZwRegistryTest, DeleteNeedsAKeyWithoutSubkeys) {
    HANDLE parent = nullptr;
    HANDLE child = nullptr;
    ASSERT_EQ(Create(kTestKey, KEY_ALL_ACCESS, &parent), STATUS_SUCCESS);
    // The child is created relative to the parent handle, by a bare name.
    ASSERT_EQ(Create(u"Child", KEY_ALL_ACCESS, &child, nullptr, parent), STATUS_SUCCESS);
    // A key with a subkey cannot be deleted.
    EXPECT_EQ(ZwDeleteKey(parent), STATUS_CANNOT_DELETE);
    EXPECT_EQ(ZwDeleteKey(child), STATUS_SUCCESS);
    ULONG one = 1;
    // After its key is deleted, the child handle stays open, but every write through it reports
    // STATUS_KEY_DELETED.
    EXPECT_EQ(Set(child, u"x", REG_DWORD, &one, 4), STATUS_KEY_DELETED);
    // With its only subkey deleted, the parent can be deleted even though the child's handle is
    // still open.
    EXPECT_EQ(ZwDeleteKey(parent), STATUS_SUCCESS);
    // Handles to deleted keys still have to be closed.
    ZwClose(child);
    ZwClose(parent);
    HANDLE gone = nullptr;
    EXPECT_EQ(Open(kTestKey, KEY_READ, &gone), STATUS_OBJECT_NAME_NOT_FOUND);
}

TEST_F(ZwRegistryTest, CreateNeedsTheParentAndNamesMustBeAbsolute) {
    HANDLE key = nullptr;
    // Create makes only the last path component. Because the intermediate key No is missing, the
    // call fails.
    EXPECT_EQ(Create(u"\\Registry\\Machine\\SOFTWARE\\No\\Leaf", KEY_ALL_ACCESS, &key),
              STATUS_OBJECT_NAME_NOT_FOUND);
    // A path without a leading backslash and without a root handle is a syntax error.
    EXPECT_EQ(Open(u"Registry\\Machine", KEY_READ, &key), STATUS_OBJECT_PATH_SYNTAX_BAD);
    // An absolute path outside \Registry is not found.
    EXPECT_EQ(Open(u"\\Device\\Serial0", KEY_READ, &key), STATUS_OBJECT_PATH_NOT_FOUND);
}

TEST_F(ZwRegistryTest, EnumerationAndKeyInformation) {
    HANDLE key = nullptr;
    ASSERT_EQ(Create(kTestKey, KEY_ALL_ACCESS, &key), STATUS_SUCCESS);
    // The children are created out of their expected enumeration order.
    for (const char16_t* name : {u"beta", u"Alpha", u"Gamma"}) {
        HANDLE child = nullptr;
        ASSERT_EQ(Create(name, KEY_ALL_ACCESS, &child, nullptr, key), STATUS_SUCCESS);
        ZwClose(child);
    }
    ULONG value = 5;
    ASSERT_EQ(Set(key, u"LongerName", REG_DWORD, &value, 4), STATUS_SUCCESS);

    std::vector<std::u16string> names;
    for (ULONG index = 0;; ++index) {
        std::vector<UCHAR> buffer(128);
        ULONG needed = 0;
        NTSTATUS status = ZwEnumerateKey(key, index, KeyBasicInformation, buffer.data(),
                                         static_cast<ULONG>(buffer.size()), &needed);
        if (status == STATUS_NO_MORE_ENTRIES)
            break;
        ASSERT_EQ(status, STATUS_SUCCESS);
        auto* info = reinterpret_cast<KEY_BASIC_INFORMATION*>(buffer.data());
        names.emplace_back(info->Name, info->NameLength / 2);
        // This assertion bounds the otherwise open-ended loop at 10 entries.
        ASSERT_LT(index, 10u);
    }
    // Enumeration sorts subkeys without regard to case: Alpha, beta, Gamma.
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Alpha", u"beta", u"Gamma"}));

    std::vector<UCHAR> buffer(128);
    ULONG needed = 0;
    ASSERT_EQ(ZwQueryKey(key, KeyFullInformation, buffer.data(), 128, &needed), STATUS_SUCCESS);
    auto* full = reinterpret_cast<KEY_FULL_INFORMATION*>(buffer.data());
    EXPECT_EQ(full->SubKeys, 3u);
    // Unlike the user-mode query, these lengths are in bytes. "Alpha" and "Gamma" have 5
    // characters, giving 10. "LongerName" has 10 characters, giving 20, and the DWORD data is 4
    // bytes.
    EXPECT_EQ(full->MaxNameLen, 10u);
    EXPECT_EQ(full->Values, 1u);
    EXPECT_EQ(full->MaxValueNameLen, 20u);
    EXPECT_EQ(full->MaxValueDataLen, 4u);

    ASSERT_EQ(ZwQueryKey(key, KeyNameInformation, buffer.data(), 128, &needed), STATUS_SUCCESS);
    auto* name = reinterpret_cast<KEY_NAME_INFORMATION*>(buffer.data());
    // The returned name has the upper-case form of the fixed prefix, but the leaf keeps the case
    // it was created with.
    EXPECT_EQ(std::u16string(name->Name, name->NameLength / 2),
              u"\\REGISTRY\\MACHINE\\SOFTWARE\\ZwTest");

    ASSERT_EQ(ZwEnumerateValueKey(key, 0, KeyValueBasicInformation, buffer.data(), 128, &needed),
              STATUS_SUCCESS);
    auto* basic = reinterpret_cast<KEY_VALUE_BASIC_INFORMATION*>(buffer.data());
    EXPECT_EQ(std::u16string(basic->Name, basic->NameLength / 2), u"LongerName");
    // The key holds one value, so index 1 is past the end.
    EXPECT_EQ(ZwEnumerateValueKey(key, 1, KeyValueBasicInformation, buffer.data(), 128, &needed),
              STATUS_NO_MORE_ENTRIES);
    ZwClose(key);
}

TEST_F(ZwRegistryTest, RtlRoutinesUseTheirBases) {
    const char16_t data[] = u"COM7";
    // RTL_REGISTRY_DEVICEMAP resolves the relative key against
    // \Registry\Machine\HARDWARE\DEVICEMAP, as the Open below confirms. The value name contains
    // backslashes, and sizeof data includes the terminator.
    ASSERT_EQ(RtlWriteRegistryValue(RTL_REGISTRY_DEVICEMAP, u"SERIALCOMM", u"\\Device\\VavADA0",
                                    REG_SZ, const_cast<char16_t*>(data), sizeof data),
              STATUS_SUCCESS);
    HANDLE key = nullptr;
    ASSERT_EQ(Open(u"\\Registry\\Machine\\HARDWARE\\DEVICEMAP\\SERIALCOMM", KEY_READ, &key),
              STATUS_SUCCESS);
    std::vector<UCHAR> buffer(64);
    ULONG needed = 0;
    ASSERT_EQ(Query(key, u"\\Device\\VavADA0", KeyValuePartialInformation, buffer, &needed),
              STATUS_SUCCESS);
    ZwClose(key);
    EXPECT_EQ(RtlDeleteRegistryValue(RTL_REGISTRY_DEVICEMAP, u"SERIALCOMM", u"\\Device\\VavADA0"),
              STATUS_SUCCESS);
    // The second delete finds no value to remove.
    EXPECT_EQ(RtlDeleteRegistryValue(RTL_REGISTRY_DEVICEMAP, u"SERIALCOMM", u"\\Device\\VavADA0"),
              STATUS_OBJECT_NAME_NOT_FOUND);

    // The array is writable because RtlCheckRegistryKey and RtlCreateRegistryKey take non-const
    // paths.
    char16_t service[] = u"mirel\\Parameters";
    // The key must not exist before the test creates it.
    EXPECT_EQ(RtlCheckRegistryKey(RTL_REGISTRY_SERVICES, service), STATUS_OBJECT_NAME_NOT_FOUND);
    EXPECT_EQ(RtlCreateRegistryKey(RTL_REGISTRY_SERVICES, service), STATUS_SUCCESS);
    char16_t absolute[] = u"\\Registry\\Machine\\SYSTEM\\CurrentControlSet\\Services\\mirel";
    // The absolute check shows that RTL_REGISTRY_SERVICES resolves to
    // \Registry\Machine\SYSTEM\CurrentControlSet\Services, and that the first component of the
    // relative path now exists.
    EXPECT_EQ(RtlCheckRegistryKey(RTL_REGISTRY_ABSOLUTE, absolute), STATUS_SUCCESS);
}

} // namespace
} // namespace vsp::test
