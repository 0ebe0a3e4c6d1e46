// Reference counts, handles and object types of the object manager.

#include "platform/kernel/object_manager.h"
#include "tests/support/machine_fixture.h"

#include <gtest/gtest.h>

#include <set>

namespace vsp::test {
namespace {

// Records what the Widget type's callbacks saw. SetUp clears it so that every test starts from
// zero counts.
struct TypeEvents {
    int closes = 0;
    ULONG lastRemainingHandles = 0;
    int deletes = 0;
};
TypeEvents g_events;

// The close callback gets the number of handles left after each close, and the delete callback
// runs when the last reference goes.
OBJECT_TYPE g_widgetType{
    "Widget",
    [](PVOID, ULONG remainingHandles) {
        g_events.closes++;
        g_events.lastRemainingHandles = remainingHandles;
    },
    [](PVOID) { g_events.deletes++; },
};
// Has neither callback and serves only as the wrong type in the mismatch checks.
OBJECT_TYPE g_gadgetType{"Gadget", nullptr, nullptr};

class ObjectManagerTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        g_events = {};
    }
    ObjectManager& Objects() { return TheMachine().Objects(); }
    int m_widget = 0; // the object: any address will do
};

// Insert gives the creator one reference, so ObReferenceObject makes the count 2. Only the
// dereference that takes it to 0 deletes and forgets the object, so one more dereference dies with
// "does not know".
TEST_F(ObjectManagerTest, TheLastReferenceDeletesTheObjectOnce) {
    Objects().Insert(&m_widget, &g_widgetType);
    ObReferenceObject(&m_widget);
    EXPECT_EQ(Objects().ReferenceCount(&m_widget), 2);
    ObDereferenceObject(&m_widget);
    EXPECT_EQ(g_events.deletes, 0);
    ObDereferenceObject(&m_widget);
    EXPECT_EQ(g_events.deletes, 1);
    EXPECT_FALSE(Objects().IsKnown(&m_widget));
    EXPECT_DEATH(ObDereferenceObject(&m_widget), "does not know");
}

TEST_F(ObjectManagerTest, ClosingHandlesRunsTheTypeCloseThenDeletesAfterTheLast) {
    Objects().Insert(&m_widget, &g_widgetType);
    HANDLE first = nullptr, second = nullptr;
    // Each open adds a handle and a reference: 1 from Insert plus 2 makes 3, and after the
    // creator's dereference the two handles hold 2. The null type on the second open skips the
    // type check.
    ASSERT_EQ(ObOpenObjectByPointer(&m_widget, 0, nullptr, GENERIC_READ, &g_widgetType, KernelMode,
                                    &first),
              STATUS_SUCCESS);
    ASSERT_EQ(
        ObOpenObjectByPointer(&m_widget, 0, nullptr, GENERIC_READ, nullptr, KernelMode, &second),
        STATUS_SUCCESS);
    ObDereferenceObject(&m_widget); // the creator's reference; the handles keep the object
    EXPECT_EQ(Objects().HandleCount(), 2u);

    EXPECT_EQ(ZwClose(first), STATUS_SUCCESS);
    EXPECT_EQ(g_events.closes, 1);
    EXPECT_EQ(g_events.lastRemainingHandles, 1u);
    EXPECT_EQ(g_events.deletes, 0);

    EXPECT_EQ(ZwClose(second), STATUS_SUCCESS);
    EXPECT_EQ(g_events.closes, 2);
    EXPECT_EQ(g_events.lastRemainingHandles, 0u);
    EXPECT_EQ(g_events.deletes, 1);

    // A handle already closed is refused with STATUS_INVALID_HANDLE, as is a null handle.
    EXPECT_EQ(ZwClose(second), STATUS_INVALID_HANDLE);
    EXPECT_EQ(ZwClose(nullptr), STATUS_INVALID_HANDLE);
}

TEST_F(ObjectManagerTest, ReferenceByHandleChecksTheType) {
    Objects().Insert(&m_widget, &g_widgetType);
    HANDLE handle = nullptr;
    ASSERT_EQ(ObOpenObjectByPointer(&m_widget, 0, nullptr, 0, nullptr, KernelMode, &handle),
              STATUS_SUCCESS);
    struct Case {
        POBJECT_TYPE type;
        NTSTATUS expected;
    };
    // A null type skips the check, while any type other than the object's own, the thread type
    // included, fails and leaves the out pointer null. Each success adds a reference, which is
    // dropped at once so the count stays 2.
    for (Case c : {Case{nullptr, STATUS_SUCCESS}, Case{&g_widgetType, STATUS_SUCCESS},
                   Case{&g_gadgetType, STATUS_OBJECT_TYPE_MISMATCH},
                   Case{*PsThreadType, STATUS_OBJECT_TYPE_MISMATCH}}) {
        PVOID object = nullptr;
        EXPECT_EQ(ObReferenceObjectByHandle(handle, 0, c.type, KernelMode, &object, nullptr),
                  c.expected);
        if (c.expected == STATUS_SUCCESS) {
            EXPECT_EQ(object, &m_widget);
            ObDereferenceObject(object);
        } else {
            EXPECT_EQ(object, nullptr);
        }
    }
    // A failure by type adds neither a reference nor a handle, which the count of 2 below
    // confirms.
    EXPECT_EQ(ObReferenceObjectByPointer(&m_widget, 0, &g_gadgetType, KernelMode),
              STATUS_OBJECT_TYPE_MISMATCH);
    HANDLE refused = nullptr;
    EXPECT_EQ(ObOpenObjectByPointer(&m_widget, 0, nullptr, 0, &g_gadgetType, KernelMode, &refused),
              STATUS_OBJECT_TYPE_MISMATCH);
    EXPECT_EQ(Objects().ReferenceCount(&m_widget), 2); // the creator's and the handle's
    ZwClose(handle);
    ObDereferenceObject(&m_widget);
    EXPECT_EQ(g_events.deletes, 1);

    PVOID object = nullptr;
    // Once the object is deleted, its handle no longer resolves.
    EXPECT_EQ(ObReferenceObjectByHandle(handle, 0, nullptr, KernelMode, &object, nullptr),
              STATUS_INVALID_HANDLE);
}

TEST_F(ObjectManagerTest, HandlesAreNeverReused) {
    Objects().Insert(&m_widget, &g_widgetType);
    std::set<HANDLE> seen;
    // Each of the 50 handles is closed before the next is made, yet every value must be new and
    // non-null.
    for (int i = 0; i < 50; ++i) {
        HANDLE handle = nullptr;
        ASSERT_EQ(Objects().CreateHandle(&m_widget, 0, &handle), STATUS_SUCCESS);
        EXPECT_NE(handle, nullptr);
        EXPECT_TRUE(seen.insert(handle).second);
        ZwClose(handle);
    }
    ObDereferenceObject(&m_widget);
}

TEST_F(ObjectManagerTest, ObjectsStillReferencedAreReportedAtShutdown) {
    static int leftBehind = 0;
    Objects().Insert(&leftBehind, &g_widgetType);
    HANDLE handle = nullptr;
    Objects().CreateHandle(&leftBehind, 0, &handle);
    // The object still holds its creator's reference and the handle's, so shutdown gives one
    // problem line naming the type and both counts.
    ShutdownReport report = TheMachine().Shutdown();
    ASSERT_EQ(report.problems.size(), 1u);
    EXPECT_NE(report.problems[0].find("Widget object"), std::string::npos);
    EXPECT_NE(report.problems[0].find("2 reference(s), 1 handle(s)"), std::string::npos);
}

TEST_F(ObjectManagerTest, InsertingAKnownObjectAgainIsAKernelAssertion) {
    Objects().Insert(&m_widget, &g_widgetType);
    // A second insert of the same address dies even with another type. The first insert's
    // reference is dropped afterwards.
    EXPECT_DEATH(Objects().Insert(&m_widget, &g_gadgetType), "twice");
    ObDereferenceObject(&m_widget);
}

} // namespace
} // namespace vsp::test
