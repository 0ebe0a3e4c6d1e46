// Runtime-class records: IsKindOf, the dynamic down-cast, factories and record identity.
#include "framework/driver.h"
#include "framework/function_device.h"
#include "framework/request_queue.h"
#include "tests/support/machine_fixture.h"

#include <gtest/gtest.h>

namespace {

// Two sibling classes under CObject and a third under the first.
class CAlpha : public CObject {
    // The record this macro declares for CAlpha is defined further down with RuxenRuntimeClassOf,
    // chained to CObject's record.
    RUXEN_DECLARE_DYNCREATE(CAlpha)

public:
    // The factory's block argument arrives here; when it is not null it is read as an NTSTATUS and
    // copied into m_status, so a test can see what the creator passed through GetStatus.
    explicit CAlpha(void* block) : CObject(block) {
        if (block != nullptr)
            m_status = *static_cast<NTSTATUS*>(block);
    }
};
class CBeta : public CObject {
    RUXEN_DECLARE_DYNCREATE(CBeta)

public:
    explicit CBeta(void* block) : CObject(block) {}
};
class CGamma : public CAlpha {
    RUXEN_DECLARE_DYNCREATE(CGamma)

public:
    explicit CGamma(void* block) : CAlpha(block) {}
};

// constinit makes each record constant-initialised. Each record names its base record, so CGamma's
// chain runs CGamma, CAlpha, CObject, and CBeta's runs CBeta, CObject.
constinit CRuntimeClass CAlpha::s_rtcCAlpha =
    RuxenRuntimeClassOf<CAlpha>("CAlpha", &CObject::s_rtcCObject);
constinit CRuntimeClass CBeta::s_rtcCBeta =
    RuxenRuntimeClassOf<CBeta>("CBeta", &CObject::s_rtcCObject);
constinit CRuntimeClass CGamma::s_rtcCGamma =
    RuxenRuntimeClassOf<CGamma>("CGamma", &CAlpha::s_rtcCAlpha);

using RuxenRuntimeClassTest = vsp::test::MachineTest;

// Each case expects TRUE exactly when the record lies on the object's chain. For example, gamma as
// CAlpha is TRUE through CGamma's base, while beta as CAlpha is FALSE because the two siblings
// share only CObject.
TEST_F(RuxenRuntimeClassTest, IsKindOfFollowsTheBaseChain) {
    // A null block leaves CAlpha's constructor with the status it already had.
    CObject* gamma = CGamma::s_rtcCGamma.CreateObject(nullptr);
    CObject* beta = CBeta::s_rtcCBeta.CreateObject(nullptr);
    ASSERT_NE(gamma, nullptr);
    ASSERT_NE(beta, nullptr);
    struct Case {
        CObject* object;
        const CRuntimeClass* record;
        BOOLEAN kind;
    };
    const Case cases[] = {
        {gamma, &CGamma::s_rtcCGamma, TRUE},   {gamma, &CAlpha::s_rtcCAlpha, TRUE},
        {gamma, &CObject::s_rtcCObject, TRUE}, {gamma, &CBeta::s_rtcCBeta, FALSE},
        {beta, &CBeta::s_rtcCBeta, TRUE},      {beta, &CObject::s_rtcCObject, TRUE},
        {beta, &CAlpha::s_rtcCAlpha, FALSE},   {beta, &CDevice::s_rtcCDevice, FALSE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.object->IsKindOf(c.record), c.kind)
            << c.object->GetRuntimeClass()->className << " as " << c.record->className;
        // The down-cast gives back the same pointer when the kind matches and null otherwise, so
        // one expectation checks both functions.
        EXPECT_EQ(RuxenDynamicDownCast(c.record, c.object), c.kind ? c.object : nullptr);
    }
    // A null object yields null even against the root record.
    EXPECT_EQ(RuxenDynamicDownCast(&CObject::s_rtcCObject, nullptr), nullptr);
    delete static_cast<CGamma*>(gamma);
    delete static_cast<CBeta*>(beta);
}

TEST_F(RuxenRuntimeClassTest, RecordsAreComparedByIdentity) {
    // Same name, same base, another record: another class.
    CRuntimeClass impostor = CAlpha::s_rtcCAlpha;
    // The copy has the same name and base as CAlpha's record but a different address, so
    // IsDerivedFrom rejects it: records are compared by address along the chain.
    EXPECT_FALSE(CGamma::s_rtcCGamma.IsDerivedFrom(&impostor));
    EXPECT_TRUE(CGamma::s_rtcCGamma.IsDerivedFrom(&CAlpha::s_rtcCAlpha));
}

// A factory record sets both createObject and callConstructor, and a device record also carries
// deviceInfo.
TEST_F(RuxenRuntimeClassTest, FrameworkRecordsChainAsTheClassesDerive) {
    struct Case {
        const CRuntimeClass* record;
        const char* name;
        const CRuntimeClass* base;
        bool factory;
        bool device;
    };
    const Case cases[] = {
        {&CObject::s_rtcCObject, "CObject", nullptr, false, false},
        {&CDevice::s_rtcCDevice, "CDevice", &CObject::s_rtcCObject, true, true},
        {&CRequestQueue::s_rtcCRequestQueue, "CRequestQueue", &CObject::s_rtcCObject, false, false},
        {&CDriver::s_rtcCDriver, "CDriver", &CObject::s_rtcCObject, false, false},
        {&CPnPDevice::s_rtcCPnPDevice, "CPnPDevice", &CDevice::s_rtcCDevice, true, true},
        {&CPnPFunctionDevice::s_rtcCPnPFunctionDevice, "CPnPFunctionDevice",
         &CPnPDevice::s_rtcCPnPDevice, true, true},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(c.record->className, c.name);
        EXPECT_EQ(c.record->baseClass, c.base) << c.name;
        EXPECT_EQ(c.record->createObject != nullptr, c.factory) << c.name;
        EXPECT_EQ(c.record->callConstructor != nullptr, c.factory) << c.name;
        EXPECT_EQ(c.record->deviceInfo != nullptr, c.device) << c.name;
        if (!c.factory) {
            // A record without a factory returns null from CreateObject instead of constructing
            // anything.
            EXPECT_EQ(c.record->CreateObject(nullptr), nullptr) << c.name;
        }
        if (c.device) {
            // These are the default device settings: an unknown device type, no characteristics
            // and no exclusive access.
            EXPECT_EQ(c.record->deviceInfo->DeviceType, FILE_DEVICE_UNKNOWN) << c.name;
            EXPECT_EQ(c.record->deviceInfo->DeviceCharacteristics, 0u) << c.name;
            EXPECT_EQ(c.record->deviceInfo->Exclusive, FALSE) << c.name;
        }
    }
    // objectSize matches the size of the concrete class.
    EXPECT_EQ(CDevice::s_rtcCDevice.objectSize, sizeof(CDevice));
    EXPECT_EQ(CPnPFunctionDevice::s_rtcCPnPFunctionDevice.objectSize, sizeof(CPnPFunctionDevice));
}

TEST_F(RuxenRuntimeClassTest, FactoriesAllocateFromTheFrameworkPool) {
    NTSTATUS failed = STATUS_UNSUCCESSFUL;
    // The status is passed as the block, so the constructor copies STATUS_UNSUCCESSFUL into the
    // new object.
    CObject* object = CAlpha::s_rtcCAlpha.CreateObject(&failed);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->GetStatus(), STATUS_UNSUCCESSFUL); // the creator reads and destroys it
    // The object occupies one live block under the framework tag. Deleting it returns the block,
    // and the count drops back to zero.
    EXPECT_EQ(TheMachine().GetPool().LiveBlocks(kRuxenPoolTag), 1u);
    delete static_cast<CAlpha*>(object);
    EXPECT_EQ(TheMachine().GetPool().LiveBlocks(kRuxenPoolTag), 0u);

    // With a count of 1, the very next allocation fails, so the factory returns null.
    TheMachine().GetPool().FailAllocationAfter(1);
    EXPECT_EQ(CAlpha::s_rtcCAlpha.CreateObject(nullptr), nullptr);

    // CallConstructor builds the object in caller-supplied storage and does not allocate, so the
    // storage is aligned and sized for CBeta. The object is then destroyed by an explicit
    // destructor call rather than delete.
    alignas(CBeta) unsigned char memory[sizeof(CBeta)];
    CBeta::s_rtcCBeta.CallConstructor(memory, nullptr);
    auto* placed = reinterpret_cast<CBeta*>(memory);
    EXPECT_EQ(placed->GetRuntimeClass(), &CBeta::s_rtcCBeta);
    placed->~CBeta();
    CBeta::s_rtcCBeta.CallConstructor(nullptr, nullptr); // no memory: nothing happens
}

} // namespace
