// Bus child devices: their answers to the Plug and Play manager and their life on the bus list.

#include "framework/driver.h"
#include "framework/physical_device.h"
#include "tests/framework/framework_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace vsp::test {
namespace {

class PhysicalDeviceTest : public FrameworkTest {
protected:
    // The bus lock and list are ready before any child is created, since CreateChild hands both to
    // each child. The bus numbers are only compared back later.
    void SetUp() override {
        FrameworkTest::SetUp();
        KeInitializeSpinLock(&m_busLock);
        InitializeListHead(&m_busList);
        m_parent = Driver().CreateDevice(&CDevice::s_rtcCDevice, nullptr, nullptr);
        m_busInformation.BusNumber = 3;
        m_busInformation.LegacyBusType = 15;
    }
    void TearDown() override {
        // Deleting a child must take it off the bus list, or this loop would not end.
        while (!IsListEmpty(&m_busList))
            CDriver::DeleteDevice(CPnPPhysicalDevice::FromBusListEntry(m_busList.Flink));
        FrameworkTest::TearDown();
    }
    CPnPPhysicalDevice* CreateChild(const WCHAR* description) {
        // The strings and the value 42 given here come back from the queries and from
        // GetClientValue below.
        BUS_CHILD_INFO info{&m_busLock,
                            &m_busList,
                            m_parent->GetDeviceObject(),
                            nullptr,
                            &m_busInformation,
                            description,
                            u"Slot 1",
                            u"VSPBUS\\Child",
                            u"VSPBUS\\Child",
                            u"0001",
                            42};
        return static_cast<CPnPPhysicalDevice*>(Driver().CreateDevice(
            &CPnPPhysicalDevice::s_rtcCPnPPhysicalDevice, nullptr, nullptr, &info));
    }
    // Sends a Plug and Play query; the answer's buffer goes to the caller.
    NTSTATUS Query(CPnPPhysicalDevice* child, UCHAR minor, ULONG parameter,
                   ULONG_PTR* information) {
        TestRequest request(child->GetDeviceObject(), IRP_MJ_PNP, minor);
        // IdType shares the first slot of the Parameters union with the device-text type, so this
        // one write also picks the text for IRP_MN_QUERY_DEVICE_TEXT.
        request.Stack()->Parameters.QueryId.IdType = static_cast<BUS_QUERY_ID_TYPE>(parameter);
        request.Send();
        EXPECT_TRUE(request.WaitDone());
        *information = request.Information();
        return request.Status();
    }

    KSPIN_LOCK m_busLock;
    LIST_ENTRY m_busList;
    CDevice* m_parent = nullptr;
    PNP_BUS_INFORMATION m_busInformation{};
};

TEST_F(PhysicalDeviceTest, EveryIdQueryHandsOutAFreshCopy) {
    CPnPPhysicalDevice* child = CreateChild(u"Virtual port");
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->GetClientValue(), 42u);
    const std::u16string hardwareIds = u"VSPBUS\\Child";
    ULONG_PTR answers[2];
    for (ULONG_PTR& answer : answers) {
        ASSERT_EQ(Query(child, IRP_MN_QUERY_ID, BusQueryHardwareIDs, &answer), STATUS_SUCCESS);
        const auto* text = reinterpret_cast<const WCHAR*>(answer);
        ASSERT_NE(text, nullptr);
        // The multi-string ends in two NULs, and does not grow from one query to the next.
        EXPECT_EQ(std::u16string(text), hardwareIds);
        // The 12-character id puts its own NUL at index 12 and the multi-string's closing NUL at
        // index 13.
        EXPECT_EQ(text[hardwareIds.size()], 0);
        EXPECT_EQ(text[hardwareIds.size() + 1], 0);
    }
    // Different addresses show that each query allocated its own buffer, which is why both are
    // freed.
    EXPECT_NE(answers[0], answers[1]);
    for (ULONG_PTR answer : answers)
        ExFreePool(reinterpret_cast<PVOID>(answer));

    ULONG_PTR answer = 0;
    ASSERT_EQ(Query(child, IRP_MN_QUERY_ID, BusQueryInstanceID, &answer), STATUS_SUCCESS);
    EXPECT_EQ(std::u16string(reinterpret_cast<WCHAR*>(answer)), u"0001");
    ExFreePool(reinterpret_cast<PVOID>(answer));
    EXPECT_EQ(Query(child, IRP_MN_QUERY_ID, BusQueryCompatibleIDs, &answer), STATUS_NOT_SUPPORTED);
    // A refused query leaves Information at zero, so the caller has nothing to free.
    EXPECT_EQ(answer, 0u);
}

TEST_F(PhysicalDeviceTest, DeviceTextsAndBusInformation) {
    CPnPPhysicalDevice* child = CreateChild(nullptr);
    ASSERT_NE(child, nullptr);
    ULONG_PTR answer = 0;
    // An empty description: success without a text.
    EXPECT_EQ(Query(child, IRP_MN_QUERY_DEVICE_TEXT, DeviceTextDescription, &answer),
              STATUS_SUCCESS);
    EXPECT_EQ(answer, 0u);
    ASSERT_EQ(Query(child, IRP_MN_QUERY_DEVICE_TEXT, DeviceTextLocationInformation, &answer),
              STATUS_SUCCESS);
    EXPECT_EQ(std::u16string(reinterpret_cast<WCHAR*>(answer)), u"Slot 1");
    ExFreePool(reinterpret_cast<PVOID>(answer));

    ASSERT_EQ(Query(child, IRP_MN_QUERY_BUS_INFORMATION, 0, &answer), STATUS_SUCCESS);
    // The answer is a pool copy of the fixture's bus information, equal byte for byte, and is
    // freed like the id buffers.
    EXPECT_EQ(0, std::memcmp(reinterpret_cast<void*>(answer), &m_busInformation,
                             sizeof m_busInformation));
    ExFreePool(reinterpret_cast<PVOID>(answer));
}

TEST_F(PhysicalDeviceTest, CapabilitiesOfAnotherVersionAreRefusedWithoutAskingTheParent) {
    CPnPPhysicalDevice* child = CreateChild(u"x");
    DEVICE_CAPABILITIES caps{};
    caps.Size = sizeof caps;
    // Version 2 is refused: the status comes back unsuccessful, and the unchanged Version shows
    // the structure was left untouched.
    caps.Version = 2;
    TestRequest request(child->GetDeviceObject(), IRP_MJ_PNP, IRP_MN_QUERY_CAPABILITIES);
    request.Stack()->Parameters.DeviceCapabilities.Capabilities = &caps;
    request.Send();
    ASSERT_TRUE(request.WaitDone());
    EXPECT_EQ(request.Status(), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(caps.Version, 2);
}

TEST_F(PhysicalDeviceTest, RemovalKeepsAPresentChildAndDeletesOneReportedMissing) {
    CPnPPhysicalDevice* child = CreateChild(u"x");
    ULONG_PTR answer;
    // The first removal of a child still present on the bus only marks it absent and leaves it on
    // the list.
    EXPECT_EQ(Query(child, IRP_MN_REMOVE_DEVICE, 0, &answer), STATUS_SUCCESS);
    EXPECT_FALSE(child->IsPresentOnBus());
    ASSERT_FALSE(IsListEmpty(&m_busList));
    child->MarkReportedMissingOnBus();
    // Once the child is reported missing, removal deletes it and unlinks it, which leaves TearDown
    // nothing to delete.
    EXPECT_EQ(Query(child, IRP_MN_REMOVE_DEVICE, 0, &answer), STATUS_SUCCESS);
    EXPECT_TRUE(IsListEmpty(&m_busList));
}

} // namespace
} // namespace vsp::test
