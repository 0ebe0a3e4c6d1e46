#include "platform/kernel/object_namespace.h"
#include "platform/machine/machine.h"
#include "tests/support/machine_fixture.h"

#include <gtest/gtest.h>

namespace vsp::test {
namespace {

class NamespaceTest : public MachineTest {
protected:
    // The namespace of the machine the fixture provides.
    ObjectNamespace& Names() { return TheMachine().Namespace(); }
    // Only its address is used, as the identity of an inserted object.
    int m_object = 0;
};

TEST_F(NamespaceTest, DosDevicesAndGlobalNameTheSameDirectory) {
    ASSERT_EQ(Names().CreateSymbolicLink(u"\\DosDevices\\COM9", u"\\Device\\Port0"),
              STATUS_SUCCESS);
    // Three directory spellings and three casings all reach the link created under \DosDevices.
    for (std::u16string_view name : {u"\\??\\COM9", u"\\GLOBAL??\\com9", u"\\DosDevices\\Com9"}) {
        std::u16string target;
        EXPECT_EQ(Names().QuerySymbolicLink(name, &target), STATUS_SUCCESS);
        EXPECT_EQ(target, u"\\Device\\Port0");
    }
}

TEST_F(NamespaceTest, ExistingNamesCollideWhateverTheirKindOrCase) {
    ASSERT_EQ(Names().InsertObject(u"\\Device\\Port0", &m_object), STATUS_SUCCESS);
    // Differs from the existing object name only in case, so it collides.
    EXPECT_EQ(Names().InsertObject(u"\\Device\\PORT0", &m_object), STATUS_OBJECT_NAME_COLLISION);
    EXPECT_EQ(Names().CreateSymbolicLink(u"\\Device\\port0", u"\\Device\\X"),
              STATUS_OBJECT_NAME_COLLISION);
    ASSERT_EQ(Names().CreateSymbolicLink(u"\\DosDevices\\COM9", u"\\Device\\Port0"),
              STATUS_SUCCESS);
    EXPECT_EQ(Names().CreateSymbolicLink(u"\\??\\COM9", u"\\Device\\Other"),
              STATUS_OBJECT_NAME_COLLISION);
}

TEST_F(NamespaceTest, LookupFollowsLinksAndReturnsTheRestOfTheName) {
    ASSERT_EQ(Names().InsertObject(u"\\Device\\Port0", &m_object), STATUS_SUCCESS);
    // Second is created before First exists, so a link's target is not checked when the link is
    // made, only when it is followed.
    ASSERT_EQ(Names().CreateSymbolicLink(u"\\??\\Second", u"\\??\\First"), STATUS_SUCCESS);
    ASSERT_EQ(Names().CreateSymbolicLink(u"\\??\\First", u"\\Device\\Port0"), STATUS_SUCCESS);
    ObjectNamespace::Found found;
    // Resolves Second, then First, then \Device\Port0. The part after the object's name comes back
    // as the remainder, with its leading backslash.
    ASSERT_EQ(Names().Lookup(u"\\DosDevices\\Second\\tail\\name", &found, false), STATUS_SUCCESS);
    EXPECT_EQ(found.object, &m_object);
    EXPECT_EQ(found.remainder, u"\\tail\\name");
}

TEST_F(NamespaceTest, MissingNamesAndBrokenPathsAreTold) {
    ObjectNamespace::Found found;
    // The directory exists but the last name does not.
    EXPECT_EQ(Names().Lookup(u"\\Device\\Nothing", &found, false), STATUS_OBJECT_NAME_NOT_FOUND);
    // A directory inside the path is missing.
    EXPECT_EQ(Names().Lookup(u"\\Nowhere\\Nothing", &found, false), STATUS_OBJECT_PATH_NOT_FOUND);
    // A name without a leading backslash is rejected as bad syntax.
    EXPECT_EQ(Names().Lookup(u"Device\\X", &found, false), STATUS_OBJECT_PATH_SYNTAX_BAD);
    EXPECT_EQ(Names().InsertObject(u"\\Nowhere\\X", &m_object), STATUS_OBJECT_PATH_NOT_FOUND);
    // A cycle of links ends in an error instead of a hang.
    ASSERT_EQ(Names().CreateSymbolicLink(u"\\??\\A", u"\\??\\B"), STATUS_SUCCESS);
    ASSERT_EQ(Names().CreateSymbolicLink(u"\\??\\B", u"\\??\\A"), STATUS_SUCCESS);
    // Only failure is required here, not a particular status.
    EXPECT_FALSE(NT_SUCCESS(Names().Lookup(u"\\??\\A", &found, false)));
}

TEST_F(NamespaceTest, DeletedLinkStopsResolvingAndCanBeMadeAgain) {
    ASSERT_EQ(Names().InsertObject(u"\\Device\\Port0", &m_object), STATUS_SUCCESS);
    ASSERT_EQ(Names().CreateSymbolicLink(u"\\DosDevices\\COM9", u"\\Device\\Port0"),
              STATUS_SUCCESS);
    EXPECT_EQ(Names().DeleteSymbolicLink(u"\\??\\COM9"), STATUS_SUCCESS);
    ObjectNamespace::Found found;
    EXPECT_EQ(Names().Lookup(u"\\??\\COM9", &found, false), STATUS_OBJECT_NAME_NOT_FOUND);
    // A second delete of the same name finds nothing.
    EXPECT_EQ(Names().DeleteSymbolicLink(u"\\??\\COM9"), STATUS_OBJECT_NAME_NOT_FOUND);
    // Deleting a link never deletes an object of the same name.
    EXPECT_EQ(Names().DeleteSymbolicLink(u"\\Device\\Port0"), STATUS_OBJECT_TYPE_MISMATCH);
    // The name is free again after deletion, so creating it succeeds.
    EXPECT_EQ(Names().CreateSymbolicLink(u"\\DosDevices\\COM9", u"\\Device\\Port0"),
              STATUS_SUCCESS);
}

} // namespace
} // namespace vsp::test
